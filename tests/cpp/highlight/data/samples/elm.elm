module Main exposing (main)

import Browser
import Html exposing (Html, button, div, text)
import Html.Events exposing (onClick)


type Msg
    = Increment
    | Decrement


update : Msg -> Int -> Int
update msg model =
    case msg of
        Increment ->
            model + 1

        Decrement ->
            model - 1


-- The view shows the counter
view : Int -> Html Msg
view model =
    div [] [ button [ onClick Decrement ] [ text "-" ], text (String.fromInt model) ]


main =
    Browser.sandbox { init = 0, update = update, view = view }
