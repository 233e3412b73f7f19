# Writes a manual page for each function that samplestream.h declares,
# from the comment that stands right above its declaration, so that
# "man emitbyte" shows emitbyte and the pages never drift from the header.
#
#     awk -v outdir=DIR -v date=YYYY-MM-DD -v version=X.Y.Z -f callpages.awk samplestream.h

# Text as roff shows it: backslashes and hyphens escaped, and no line that
# roff would take for a request.
function roff(text) {
    gsub(/\\/, "\\e", text)
    gsub(/-/, "\\-", text)
    if (text ~ /^[.']/)
        text = "\\&" text
    return text
}

# The comment as roff input: a sentence a line (the header parts its
# sentences with two spaces), each wrapped at 78 columns.
function body(text, page,    sentences, n, i, words, m, j, line) {
    gsub(/\n/, " ", text)
    gsub(/\.  +/, ".\n", text)
    gsub(/  +/, " ", text)
    n = split(text, sentences, "\n")
    for (i = 1; i <= n; ++i) {
        m = split(sentences[i], words, " ")
        line = ""
        for (j = 1; j <= m; ++j) {
            if (line != "" && length(line) + 1 + length(words[j]) > 78) {
                print roff(line) > page
                line = ""
            }
            line = line == "" ? words[j] : line " " words[j]
        }
        if (line != "")
            print roff(line) > page
    }
}

function writepage(declaration, comment,    name, page) {
    match(declaration, /[a-z]+\(/)
    name = substr(declaration, RSTART, RLENGTH - 1)
    page = outdir "/" name ".3"
    sub(/^SAMPLESTREAM_API /, "", declaration)
    gsub(/  +/, " ", declaration)
    print ".TH " toupper(name) " 3 " date " \"samplestream " version "\" \"Library Functions\"" > page
    print ".SH NAME" > page
    print name " \\- the sample stream library: " roff(section) > page
    print ".SH SYNOPSIS" > page
    print ".nf" > page
    print ".B #include <samplestream.h>" > page
    print ".PP" > page
    print roff(declaration) > page
    print ".fi" > page
    print ".SH DESCRIPTION" > page
    body(comment, page)
    print ".PP" > page
    print "The streams, their slots and the rules every call keeps are in" > page
    print ".BR samplestream (3)." > page
    print ".SH SEE ALSO" > page
    print ".BR samplestream (3)," > page
    print ".BR samplestream (5)," > page
    print ".BR streaminfo (1)," > page
    print ".BR sethead (1)" > page
    close(page)
}

# A blank line parts a comment from what follows it.
/^$/ { comment = ""; next }

# "/* ---- Sample output ---- */": the section of the calls below it.
/^\/\* ---- / {
    section = $0
    sub(/^\/\* -+ /, "", section)
    sub(/ -+.*$/, "", section)
    section = tolower(section)
    next
}

/^\/\*/ { comment = ""; incomment = 1 }

incomment {
    line = $0
    sub(/^\/\* ?/, "", line)
    sub(/^ \* ?/, "", line)
    sub(/ *\*\/$/, "", line)
    comment = comment line "\n"
    if ($0 ~ /\*\/$/)
        incomment = 0
    next
}

/^SAMPLESTREAM_API / {
    declaration = $0
    while (declaration !~ /;/ && (getline more) > 0)
        declaration = declaration " " more
    if (comment != "")
        writepage(declaration, comment)
    comment = ""
    next
}

{ comment = "" }
