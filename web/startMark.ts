// The first of the page's modules to run: the start's breakdown (bench/shell-startup.mjs MARKS=1)
// counts the script's delivery and parsing up to here, and the other modules' loading after it.
performance.mark("kinnest:script-run");
