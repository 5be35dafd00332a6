# Sum an array of words
        .data
array:  .word   3, 5, 7, 11
len:    .word   4

        .text
        .globl  main
main:
        la      $t0, array          # base address
        lw      $t1, len
        li      $t2, 0              # sum
loop:
        beq     $t1, $zero, done
        lw      $t3, 0($t0)
        add     $t2, $t2, $t3
        addi    $t0, $t0, 4
        addi    $t1, $t1, -1
        j       loop
done:
        move    $v0, $t2
        jr      $ra
