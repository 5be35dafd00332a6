const std = @import("std");

/// Sum the elements of a slice.
fn sum(items: []const i32) i32 {
    var total: i32 = 0;
    for (items) |x| {
        total += x;
    }
    return total;
}

pub fn main() !void {
    const stdout = std.io.getStdOut().writer();
    const data = [_]i32{ 1, 2, 3, 0x10 };
    try stdout.print("sum = {d}\n", .{sum(&data)});
    // done
}

test "sum works" {
    try std.testing.expectEqual(@as(i32, 22), sum(&[_]i32{ 1, 2, 3, 16 }));
}
