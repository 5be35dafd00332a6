MODULE Primes;
(* Print the primes below a limit *)
FROM InOut IMPORT WriteInt, WriteLn, WriteString;

CONST Limit = 100;
VAR i, j : CARDINAL;
    prime : BOOLEAN;

BEGIN
  WriteString("Primes:"); WriteLn;
  FOR i := 2 TO Limit DO
    prime := TRUE;
    j := 2;
    WHILE (j * j <= i) AND prime DO
      IF i MOD j = 0 THEN prime := FALSE END;
      INC(j)
    END;
    IF prime THEN WriteInt(i, 4) END
  END;
  WriteLn
END Primes.
