/*
 * samplestream.h - the sample stream library.
 *
 * A per-descriptor stream table, block output and input of 4-byte samples,
 * and the stream header: a list of named properties ("HEAD" ... "TAIL")
 * that may precede the samples of a stream and is handed on from standard
 * input to standard output when a program starts writing.
 *
 * Streams are named by stdio handles, but only their descriptor (fileno) is
 * used: every byte goes to the descriptor with read(2) and write(2), never
 * through the handle's own buffer, so a stream written or read by the
 * library must not also be written or read through stdio.  A handle that is
 * null, whose fileno fails, or whose descriptor is not below MAX_STREAMS has
 * no slot; every operation on it fails (-1 or null) and touches no slot.
 *
 * A descriptor's slot, with its header state and property list, lasts until
 * releasestream lets it go; draining a stream releases only its buffer.  A
 * slot serves one direction until releasestream: its first output call
 * (emitsample, emitsamples, emitshorts, emitbyte, emitproperty,
 * emitheader, installheader or copyheader onto it, drainstream) makes it
 * an output slot, its first input call (loadheader, nextbyte, nextsample,
 * readsamples, readshorts, loadproperties, loadproperty) an input slot,
 * and calls of the other direction are then refused (-1 or null) and
 * change nothing, also after a drain.  appendproperty and setproperty
 * serve either.
 *
 * Samples are 4-byte floats, or 2 bytes wide when the stream's header
 * names a FORMAT other than "FLOATSAM" (by convention int16_t): the float
 * calls move the one, emitshorts and readshorts the other, each in the
 * host's byte order, and each returns SAMPLE_OTHERWIDTH on a stream of the
 * other width.  samplewidth tells which a stream carries.
 *
 * What the library writes it reads back: no header is written after a
 * sample, and none that a reader could not hold (a name or value of
 * MAX_SYMBOL bytes or more, more than MAX_HEADER bytes of pairs).
 *
 * Output is held in the slot's buffer until a block is full: a program
 * must call flushsamples (or drainstream) on every output stream before it
 * exits, as stdio's users call fclose, or the bytes held are lost.
 *
 * Interrupted calls are retried, short transfers completed, and a
 * descriptor in non-blocking mode (O_NONBLOCK) is waited for with poll(2),
 * so it behaves like a blocking one.  On a blocking descriptor, EAGAIN
 * (a receive or send timeout) is a failure like any other.  No byte is
 * ever written twice.
 *
 * The library is single-threaded: the table and the settings below are
 * plain process-wide variables.
 */
#ifndef SAMPLESTREAM_H
#define SAMPLESTREAM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* SAMPLESTREAM_VERSION ("1.1.0") and its _MAJOR, _MINOR and _PATCH numbers:
 * the version of this header.  samplestreamversion() tells the library's. */
#include <samplestream_version.h>

/* What the shared library exports: these declarations and nothing else. */
#if defined(__GNUC__)
#define SAMPLESTREAM_API __attribute__((visibility("default")))
#else
#define SAMPLESTREAM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Constants --------------------------------------------------------- */

enum {
    MAX_STREAMS = 256,      /* slots in streamtable; slot d is descriptor d */
    BUFFER_BYTES = 4096,    /* size of a slot buffer and of a full block    */
    HEADER_NONE = 0,        /* no header known for the descriptor           */
    HEADER_PENDING = 1,     /* properties appended, header not yet written  */
    HEADER_DONE = 2,        /* header written on the descriptor or read     */
    PAD_BYTE = 255,         /* handed to emitbyte: pad to a sample boundary */
    MAX_SYMBOL = 1024,      /* reader's buffer for one name or value + NUL  */
    MAX_HEADER = 1048576,   /* most bytes of pairs, "HEAD" to "TAIL", that a
                               reader takes; one more and it is headerless */
    SAMPLE_STORED = 4,      /* emitsample's and nextsample's result for a
                               4-byte sample stored or read; flushsamples'
                               after a float stream's last write went out  */
    SAMPLE_OTHERWIDTH = -2, /* every sample call's result on a stream whose
                              samples are of another width than the call
                              moves: 2-byte samples for the float calls, 4
                              for the 2-byte ones (see samplewidth)     */
    READ_FAILED = -3,       /* copybytes: a read of the input failed       */
    WRITE_FAILED = -4       /* copybytes: a write of the output failed     */
};

/* ---- Passing streams on ------------------------------------------------ */

/* The bytes the header pending on stream will take when it is written
 * (each name and value with its NUL, and the zero bytes that pad them to
 * the sample size), or, on standard output, the header standard input
 * would hand on.  Returns them; 0 when no header is due; -1 when the
 * stream has no slot, or the list is one no reader takes back (not HEAD
 * to TAIL, a symbol of MAX_SYMBOL bytes or more, more than MAX_HEADER
 * bytes of pairs): emitheader would refuse it. */
SAMPLESTREAM_API int64_t headersize(FILE *stream);

/* Passes the bytes left on in (after its header and pad, as nextbyte
 * delivers them) to out unchanged, after out's header, in blocks of
 * BUFFER_BYTES, then drains out: for bytes of any width, or of a last
 * sample cut short.  Nothing goes to out before the first read of in
 * brought bytes or found the end.  Returns the bytes passed; -1 when
 * either stream has no slot, in is not a read input or out not an
 * output, or out failed; READ_FAILED when a read of in failed; and
 * WRITE_FAILED when a write of out failed (the bytes before it went
 * out). */
SAMPLESTREAM_API int64_t copybytes(FILE *in, FILE *out);

/* ---- Version ----------------------------------------------------------- */

/* The version of the library this program runs with, as the string
 * SAMPLESTREAM_VERSION of its build ("1.1.0"): a program built with one
 * header can check that the library it loaded has the same major number
 * and at least its minor number.  The string is static; never null. */
SAMPLESTREAM_API const char *samplestreamversion(void);

/* ---- Records ----------------------------------------------------------- */

/* One name/value pair of a header property list.  The strings are private
 * copies owned by the node; the nodes live until releasestream. */
typedef struct Property {
    char *name;
    char *value;
    struct Property *next;
    struct Property *prev;
} Property;

/* The state of one descriptor.  Read it, never write it: the library
 * keeps further state of its own beside it. */
typedef struct StreamSlot {
    unsigned char *buffer; /* BUFFER_BYTES bytes while ready, else null     */
    int32_t capacity;      /* samples per buffer: BUFFER_BYTES / samplesize */
    int16_t samplepos;     /* output: next sample cell; input: the first
                              whole sample after the header, then the next */
    int16_t bytepos;       /* output: next header byte; input: next byte    */
    int16_t fill;          /* result of the last block transfer; on input,
                              once loadheader returned: whole samples held  */
    int16_t samplesize;    /* bytes per sample: 4, or as a header names it  */
    int8_t headerstate;    /* HEADER_NONE, HEADER_PENDING or HEADER_DONE    */
    int8_t ready;          /* 1 while a buffer is attached                  */
    Property *properties;  /* first node of the property list, or null      */
} StreamSlot;

extern SAMPLESTREAM_API StreamSlot streamtable[MAX_STREAMS];
extern SAMPLESTREAM_API int16_t defaultsamplesize; /* initially 4 */
extern SAMPLESTREAM_API int8_t passthruoff;        /* initially 0 */

/* ---- Sample output ----------------------------------------------------- */

/* Appends the 4 bytes at sample, unchanged, to the stream's buffer.  At the
 * stream's first output (its slot not ready, or attached but never written)
 * it sets the default size to 4 and calls prepareoutput; a first sample
 * after header bytes that do not end on a 4-byte boundary starts at the
 * next one, the bytes between zero.  When the buffer is full it first
 * writes the whole block of BUFFER_BYTES.
 * Returns SAMPLE_STORED (4) when the sample was stored; SAMPLE_OTHERWIDTH
 * when the stream's samples are 2 bytes wide (its header is written all
 * the same); -1 when sample is null, the stream has no slot, is an input
 * slot or failed (see emitheader), or preparing it failed; the block
 * write's result (0 or negative) when writing a full block failed: the
 * sample is not stored, and the next call sends the part of the block that
 * did not go out. */
SAMPLESTREAM_API int emitsample(const float *sample, FILE *stream);

/* The same bytes as count calls of emitsample.  Returns count when every
 * sample was stored; a smaller number n when a full block could not be
 * written (samples[n] onward were not taken, and calling again with them
 * neither loses nor doubles a byte); SAMPLE_OTHERWIDTH or -1 as
 * emitsample, or -1 when samples is null and count is not 0.  A count of 0
 * sets nothing up: it returns 0, or -1 on a stream that takes no output
 * (no slot, an input slot, failed). */
SAMPLESTREAM_API int64_t emitsamples(const float *samples, size_t count, FILE *stream);

/* emitsamples for a stream of 2-byte samples: count int16_t values, each
 * stored as its 2 bytes in the host's byte order, with the same blocks,
 * writes and results.  The width comes from the header: a stream without
 * one carries floats, so a header whose FORMAT is not "FLOATSAM" must be
 * pending (appendproperty, setproperty), handed on or written first;
 * SAMPLE_OTHERWIDTH on a stream of 4-byte samples. */
SAMPLESTREAM_API int64_t emitshorts(const int16_t *samples, size_t count, FILE *stream);

/* Ends the output of a stream: writes what is held and releases the buffer
 * (drainstream, whose results it has). */
SAMPLESTREAM_API int flushsamples(FILE *stream);

/* The same as flushsamples. */
SAMPLESTREAM_API int endsamples(FILE *stream);

/* ---- Sample input ------------------------------------------------------ */

/* Reads the next sample of an input stream: after loadheader, the first
 * sample after the header; on a stream loadheader never saw, the first
 * 4 bytes of the input.  Returns SAMPLE_STORED (4) when a sample was
 * stored at sample, 0 at the end of the input, SAMPLE_OTHERWIDTH when the
 * stream's samples are 2 bytes wide (nothing is read), -1 on a read error,
 * a null sample, a stream without a slot, an output slot, or input that
 * ends inside a sample. */
SAMPLESTREAM_API int nextsample(float *sample, FILE *stream);

/* Up to count samples as nextsample reads them.  Returns the number read,
 * fewer than count only at the end of the input or on an error (then -1
 * when none was read), or SAMPLE_OTHERWIDTH as nextsample.  Input that
 * ends inside a sample: the whole samples before it are returned, and the
 * next call returns -1. */
SAMPLESTREAM_API int64_t readsamples(float *samples, size_t count, FILE *stream);

/* readsamples for a stream of 2-byte samples (after loadheader found a
 * FORMAT other than "FLOATSAM"): up to count int16_t values, each from its
 * 2 bytes in the host's byte order, with the same results;
 * SAMPLE_OTHERWIDTH on a stream of 4-byte samples, which a stream without
 * a header carries. */
SAMPLESTREAM_API int64_t readshorts(int16_t *samples, size_t count, FILE *stream);

/* The width in bytes of the samples a stream carries: on an input stream
 * after loadheader, the width its header's FORMAT names (4 for
 * "FLOATSAM", 2 for any other), else the default; 4 on a stream that
 * loadheader never read.  On an output stream, the width of the header it
 * wrote, or that its first output will write (its pending list, or on
 * stdout standard input's header handed on); 4 without a FORMAT.  -1 when
 * the stream has no slot. */
SAMPLESTREAM_API int samplewidth(FILE *stream);

/* ---- Stream headers ---------------------------------------------------- */

/* Reads a header from the start of an input stream.  Returns the slot's
 * list when the stream carries a header, or when one was read before: then,
 * however the reads split the header, cells samplepos to fill - 1 of
 * buffer are exactly the whole samples held after it, in order (fill
 * equals samplepos when none is held).  Null otherwise: no slot, no
 * memory, an output slot, a stream whose samples were already being read,
 * an empty input, a read error, or no valid header (input that does not
 * start with "HEAD" and NUL, no "TAIL" pair, a symbol of MAX_SYMBOL bytes
 * or more with the message "symbol too long: %s\n" on stderr, its first
 * MAX_SYMBOL bytes in place of %s with every byte that is not printable
 * ASCII, and the backslash, escaped as \xHH and \\, or more than
 * MAX_HEADER bytes of pairs with "header too long\n").  Without a header, samplesize is the
 * default and the sample readers start where the header reader stopped:
 * byte 0 when the input does not start with "HEAD"; pairs read before a
 * failure stay in the list.  An input that starts with "HEAD" and NUL but
 * holds no whole header is not a headerless stream: brokenheader tells it
 * apart.  Once it has returned null for a stream that it read, a later
 * call returns null and changes nothing. */
SAMPLESTREAM_API Property *loadheader(FILE *stream);

/* After loadheader returned null: the number of bytes it took for a header
 * that began ("HEAD" and NUL) and was not whole (the input ended or failed
 * inside it, or a symbol or the pairs were too long).  Those bytes stay
 * consumed, and the sample readers start after them, most likely off the
 * samples' boundaries.  0 when the input carries a whole header or none,
 * or loadheader did not read it; -1 when the stream has no slot. */
SAMPLESTREAM_API int64_t brokenheader(FILE *stream);

/* Hands the bytes of a broken header (see brokenheader) back to the sample
 * readers: every broken header of at most BUFFER_BYTES bytes, however the
 * writer split it, when nothing was read after loadheader.  The next
 * sample or byte read is then the input's first byte, and brokenheader
 * gives 0; the pairs read stay in the list.  Returns 0; -1 when the
 * stream has no slot, no broken header, a longer one, or was read since
 * (its bytes stay consumed). */
SAMPLESTREAM_API int unreadheader(FILE *stream);

/* Reads the header of in and writes it on out.  Returns 0 when copied and
 * also when in has no header (out untouched); -1, touching neither, when a
 * stream is missing or has no slot, both are one descriptor, in is an
 * output slot, out is an input slot or has written samples; -1 when
 * installing on out failed. */
SAMPLESTREAM_API int copyheader(FILE *in, FILE *out);

/* Appends a node with copies of name and value to the end of the list, in
 * constant time, and makes the slot HEADER_PENDING unless it is
 * HEADER_DONE.  Returns 0, or -1 (list unchanged) when an argument is
 * missing, name or value is MAX_SYMBOL bytes long or longer (no reader
 * could hold it), or memory ran out. */
SAMPLESTREAM_API int appendproperty(FILE *stream, const char *name, const char *value);

/* Sets a property of the header a stream will write.  On a slot whose
 * header has not been written or read (HEADER_NONE or HEADER_PENDING): the
 * first pair named name gets a copy of value; when there is none, the pair
 * goes in before the last pair if that one is named "TAIL", else at the
 * end; an empty list starts as a whole header: HEAD (empty value), the
 * pair, TAIL (empty value), where a pair named "HEAD" or "TAIL" is the
 * header's own.  The slot becomes HEADER_PENDING.  Strings
 * handed out before (propertyvalue, list nodes) stay valid until
 * releasestream.  Returns 0; -1, changing nothing, for a null argument, a
 * name or value of MAX_SYMBOL bytes or more, a stream without a slot, a
 * header already written or read, or no memory.  The pairs' total is
 * checked when the list is written (see emitheader). */
SAMPLESTREAM_API int setproperty(FILE *stream, const char *name, const char *value);

/* Returns the value of the first property named name, or null when there
 * is none or an argument is missing. */
SAMPLESTREAM_API const char *propertyvalue(FILE *stream, const char *name);

/* Returns the first node named name, or null when there is none or an
 * argument is missing. */
SAMPLESTREAM_API Property *findproperty(FILE *stream, const char *name);

/* Stores the slot's property list followed by pad bytes to the next sample
 * boundary in the slot buffer, and makes the slot HEADER_DONE.  The list
 * must be one a reader takes back whole: from a pair named "HEAD" to a
 * pair named "TAIL", with no other "TAIL" between, where a reader would
 * end the header (appendproperty adds pairs at the end, after any TAIL;
 * setproperty keeps a list whole; installheader onto pending pairs of its
 * own adds a second TAIL), no name or value of MAX_SYMBOL bytes or more,
 * and at most MAX_HEADER bytes of pairs (each name and value with its
 * NUL).  Only full blocks are written: the rest of the header goes out
 * with the first full block of samples or the drain.  Returns 0 when
 * stored now or already before; -1 when the slot is HEADER_NONE, its list
 * is not one a reader takes back, it is an input slot, has written
 * samples (drained or not, until releasestream: a header after them would
 * be read as samples), or failed (nothing changes), or a write failed.  A
 * list refused when the stream is set up for an output (its pending list
 * at the first sample, or at the first output after a drain) fails the
 * stream as below, and its descriptor receives no byte of it.  A header block that could not be written, or a
 * write that fails while its block holds header bytes that did not go out, marks the stream failed:
 * emitheader, emitbyte, emitproperty, emitsample, emitsamples and drainstream on it then return -1 and write
 * nothing more, until releasestream. */
SAMPLESTREAM_API int emitheader(FILE *stream);

/* Appends copies of every pair of list to out's list, then emitheader.
 * Returns 0 on success; -1, appending nothing, when an argument is
 * missing, list is not one a reader takes back (see emitheader), or out
 * is an input slot, has written samples or failed; -1 when an append fails
 * (pairs appended before it stay) or writing fails. */
SAMPLESTREAM_API int installheader(const Property *list, FILE *out);

/* ---- Slots and settings ------------------------------------------------ */

/* Lets a stream's slot go: releases its buffer and property list and
 * returns the slot to fresh (all fields zero, no direction), discarding
 * anything buffered and not yet written.  The next output on the
 * descriptor is a first output again: on stdout, standard input's header
 * is handed on again (the start of a new stream).  Nodes and strings
 * handed out for the list must not be used afterwards.  Returns 0, or -1
 * when the stream has no slot. */
SAMPLESTREAM_API int releasestream(FILE *stream);

/* Sets defaultsamplesize.  Returns the new default, or -1 (default kept)
 * when size is not a positive divisor of BUFFER_BYTES. */
SAMPLESTREAM_API int setdefaultsize(int16_t size);

/* Switches the hand-off of standard input's header off or on again.
 * Returns the new passthruoff: 1 when suppressed, 0 when allowed. */
SAMPLESTREAM_API int togglepassthru(void);

/* ---- Lower-level steps ------------------------------------------------- *
 * The calls above are made of these.  A program seldom needs them.        */

/* Writes what is held (header bytes and samples not yet written) and
 * releases the buffer (direction, header state and property list kept), so
 * a later output attaches a new buffer.  A stream that never had
 * output is prepared first, so a pending header goes out alone.  Returns -1
 * when the stream has no slot, is an input slot, failed (its buffer is
 * released, nothing written) or preparing it failed (the buffer is then
 * kept); else the sample size when the last transfer moved bytes, else
 * that transfer's result: 0 when nothing was ever written, 0 or negative
 * when the final write failed (the bytes held are lost). */
SAMPLESTREAM_API int drainstream(FILE *stream);

/* Sets a stream up for its first output: attaches its buffer, hands
 * standard input's header on when the stream is stdout itself, stdin's
 * header was read, stdout has no header of its own and has written no
 * sample, and passthruoff is 0, then writes a pending header.  Returns 0, also when the stream was set
 * up already (nothing is done); -1 when the stream has no slot, is an
 * input slot, failed, or a step failed (a failed header marks the stream
 * failed, see emitheader). */
SAMPLESTREAM_API int prepareoutput(FILE *stream);

/* Attaches a BUFFER_BYTES buffer with the default sample size to a slot
 * that is not ready.  Returns 0 (also when already ready), or -1 when the
 * stream has no slot, the default does not divide BUFFER_BYTES, or no
 * memory could be had. */
SAMPLESTREAM_API int attachbuffer(FILE *stream);

/* Writes one pair: name, 0x00, value, 0x00, every byte literally, through
 * the slot buffer.  At the first output of the buffer a pending list is
 * written first, as by emitheader, and the pair follows it.  Returns 0; -1
 * when the node, its name or its value is missing, a symbol is MAX_SYMBOL
 * bytes or more, the slot refuses header bytes (as emitheader), a pending
 * list was refused or a write failed.  A header written by hand is the
 * caller's to keep within MAX_HEADER. */
SAMPLESTREAM_API int emitproperty(const Property *prop, FILE *stream);

/* Writes one byte through the slot buffer, attaching it when not ready;
 * PAD_BYTE (low 8 bits 255) instead pads to the sample boundary that the
 * list's "FORMAT" gives, so the byte 0xFF cannot be written this way:
 * samples go out through emitsamples and emitshorts.  At the first output
 * of the buffer a pending list is written first, as by emitheader, and
 * the byte follows it.  A full block is written out.  Returns 1; -1 when
 * no buffer could be attached, the slot refuses header bytes (as
 * emitheader: nothing changes) or a pending list was refused; the write
 * result (0 or negative) when writing a full block failed (the stream is
 * then failed). */
SAMPLESTREAM_API int emitbyte(int c, FILE *stream);

/* Reads pairs until the "TAIL" pair.  Returns the number of pairs before
 * it, or -1 on an error, a stream never attached (loadheader attaches) or
 * an output slot; these two read nothing. */
SAMPLESTREAM_API int loadproperties(FILE *stream);

/* Reads one pair and appends it.  Returns 1 for a pair, 0 for the "TAIL"
 * pair (whose sample size is then adopted), -1 on end of input, a read
 * error, a symbol or header too long (see loadheader), a failed append,
 * a stream never attached or an output slot (nothing read). */
SAMPLESTREAM_API int loadproperty(FILE *stream);

/* Delivers the next input byte of an attached slot (past the pad of a
 * header read), reading when the bytes held are used up.  Returns the
 * sample size when a byte was delivered; otherwise the read result (0 at
 * the end of input, negative on error); -1 when the stream has no slot or
 * buffer, or is an output slot. */
SAMPLESTREAM_API int nextbyte(unsigned char *out, FILE *stream);

/* Switches an attached input slot to size-byte samples: capacity and fill
 * follow, and the next sample starts at the first multiple of size bytes
 * from the start of the input.  Ignored for sizes that are not positive
 * divisors of BUFFER_BYTES, and on output slots. */
SAMPLESTREAM_API void adoptsamplesize(FILE *stream, int16_t size);

/* Returns a new node owning copies of name and value, links null, or null
 * when an argument is missing or an allocation fails. */
SAMPLESTREAM_API Property *makeproperty(const char *name, const char *value);

#ifdef __cplusplus
}
#endif

#endif /* SAMPLESTREAM_H */
