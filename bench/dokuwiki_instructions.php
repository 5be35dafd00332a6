<?php
// Prints the instruction list of the DokuWiki parser for the page on stdin,
// as JSON (name and arguments of each instruction).
if (!defined('DOKU_INC')) define('DOKU_INC', '/usr/share/dokuwiki/');
define('NOSESSION', 1);
require_once(DOKU_INC . 'inc/init.php');
$text = file_get_contents('php://stdin');
$ins = p_get_instructions($text);
$out = [];
foreach ($ins as $i) { $out[] = [$i[0], $i[1]]; }
echo json_encode($out);
