! Matrix utilities
module matrix_ops
  implicit none
  integer, parameter :: dp = kind(1.0d0)
contains
  function trace(a) result(t)
    real(dp), intent(in) :: a(:,:)
    real(dp) :: t
    integer :: i
    t = 0.0_dp
    do i = 1, size(a, 1)
      t = t + a(i, i)
    end do
  end function trace
end module matrix_ops

program main
  use matrix_ops
  real(dp) :: m(2,2) = reshape([1.0_dp, 2.0_dp, 3.0_dp, 4.5e-1_dp], [2,2])
  print '(A, F8.3)', "trace = ", trace(m)
end program main
