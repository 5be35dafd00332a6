; ModuleID = 'sum.c'
target triple = "x86_64-pc-linux-gnu"

@.str = private unnamed_addr constant [4 x i8] c"%d\0A\00", align 1

define dso_local i32 @sum(i32 noundef %a, i32 noundef %b) #0 {
entry:
  %add = add nsw i32 %a, %b
  ret i32 %add
}

declare i32 @printf(ptr noundef, ...)

attributes #0 = { noinline nounwind }
