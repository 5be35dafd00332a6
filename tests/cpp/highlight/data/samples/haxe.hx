package game;

import haxe.ds.StringMap;

/** A player in the game. */
class Player {
  public var name(default, null):String;
  var score:Int = 0;

  public function new(name:String) {
    this.name = name;
  }

  public function addPoints(points:Int):Void {
    if (points < 0) throw "negative";
    score += points;
    trace('$name has $score points');
  }

  static function main() {
    var p = new Player("ada");
    p.addPoints(0x10);
  }
}
