import gleam/io
import gleam/list

pub type Shape {
  Circle(radius: Float)
  Square(side: Float)
}

/// Area of a shape.
pub fn area(shape: Shape) -> Float {
  case shape {
    Circle(r) -> 3.14159 *. r *. r
    Square(s) -> s *. s
  }
}

pub fn main() {
  let shapes = [Circle(1.0), Square(2.0)]
  // Print every area
  list.each(shapes, fn(s) { io.debug(area(s)) })
  io.println("done")
}
