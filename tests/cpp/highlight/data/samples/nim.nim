import std/[strutils, tables]

type
  Shape = object
    name: string
    sides: int

proc describe(s: Shape): string =
  ## Describe a shape in words.
  result = s.name & " has " & $s.sides & " sides"

var counts = initTable[string, int]()
for word in "a b a c b a".split(' '):
  counts.mgetOrPut(word, 0) += 1

let tri = Shape(name: "triangle", sides: 3)
echo tri.describe()  # prints the description
echo counts["a"], 0x1F, 3.5e2
