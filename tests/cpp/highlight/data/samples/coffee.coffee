# Compute squares of the odd numbers
square = (x) -> x * x
odds = (n for n in [1..10] when n % 2 isnt 0)

class Animal
  constructor: (@name) ->
  move: (meters = 5) ->
    console.log "#{@name} moved #{meters}m."

sam = new Animal "Sammy"
sam.move()
result = if odds.length > 3 then 'many' else "few"
###
Block comment
###
