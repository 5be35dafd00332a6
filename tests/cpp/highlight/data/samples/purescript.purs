module Main where

import Prelude

import Effect (Effect)
import Effect.Console (log)
import Data.Array (filter, range)

-- | Whether a number is even.
isEven :: Int -> Boolean
isEven n = n `mod` 2 == 0

main :: Effect Unit
main = do
  let evens = filter isEven (range 1 10)
  log ("Evens: " <> show evens)
