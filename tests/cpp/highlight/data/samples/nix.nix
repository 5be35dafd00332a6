{ pkgs ? import <nixpkgs> { } }:

# A small development shell
let
  version = "1.2.3";
  python = pkgs.python3.withPackages (ps: with ps; [ requests pytest ]);
in
pkgs.mkShell {
  name = "dev-${version}";
  buildInputs = [ python pkgs.git pkgs.cmake ];
  shellHook = ''
    echo "ready: ${version}"
  '';
  enableTests = true;
  jobs = 4;
}
