C     Sum the first N integers
      PROGRAM SUMN
      INTEGER N, I, TOTAL
      PARAMETER (N = 100)
      TOTAL = 0
      DO 10 I = 1, N
         TOTAL = TOTAL + I
   10 CONTINUE
      WRITE (*, *) 'Total is ', TOTAL
      IF (TOTAL .GT. 5000) THEN
         PRINT *, 'large'
      END IF
      END
