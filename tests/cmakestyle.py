#!/usr/bin/env python3
"""Checks the CMake files' layout, which clang-format (a C++ formatter)
mangles when run on them: comments as "# text", and each command indented
two spaces per enclosing block (if, foreach, function, macro, while).
Continuation lines of a command's arguments are free.
Usage: cmakestyle.py FILE ..."""
import re
import sys

OPEN = {"if", "foreach", "function", "macro", "while", "block"}
CLOSE = {"endif", "endforeach", "endfunction", "endmacro", "endwhile", "endblock"}
MIDDLE = {"else", "elseif"}

failures = []
for path in sys.argv[1:]:
    depth = 0
    parens = 0
    bracket = False
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        text = line.rstrip("\n")
        where = "%s:%d: " % (path, number)
        if bracket:  # inside a [[ ... ]] or [=[ ... ]=] argument
            bracket = not re.search(r"\]=*\]", text)
            continue
        stripped = text.strip()
        if parens == 0 and stripped.startswith("#"):
            if not re.match(r"#( |$|\[)", stripped):
                failures.append(where + "a comment without a space after '#' (a C++ formatter's mark?)")
            continue
        if parens == 0 and stripped:
            word = re.match(r"([A-Za-z_][A-Za-z0-9_]*)\s*\(", stripped)
            if word:
                name = word.group(1).lower()
                want = 2 * (depth - (1 if name in CLOSE | MIDDLE else 0))
                indent = len(text) - len(text.lstrip(" "))
                if indent != want:
                    failures.append(where + "%s indented %d, not %d" % (name, indent, want))
                depth += 1 if name in OPEN else -1 if name in CLOSE else 0
        code = re.sub(r'"([^"\\]|\\.)*"', '""', text.split(" #")[0])
        if re.search(r"\[=*\[", code) and not re.search(r"\]=*\]", code):
            bracket = True
        parens += code.count("(") - code.count(")")
for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
