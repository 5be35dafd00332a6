import 'dart:math';

/// A point in the plane.
class Point {
  final double x, y;
  const Point(this.x, this.y);

  double distanceTo(Point other) {
    var dx = x - other.x;
    var dy = y - other.y;
    return sqrt(dx * dx + dy * dy);
  }
}

void main() async {
  final p = Point(3, 4);
  // Print the distance from the origin.
  print('distance: ${p.distanceTo(const Point(0, 0))}');
  await Future.delayed(Duration(milliseconds: 10));
}
