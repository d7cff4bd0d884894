/* Text helpers of the C kernels: Tamrel's cat makes a new text of both
 * lengths, so an append here measures both texts and copies the tail, and a
 * text that would not fit its buffer stops the kernel instead of being cut. */
#ifndef BENCH_TEXT_H
#define BENCH_TEXT_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static inline void text_append(char* text, size_t room, const char* tail) {
  size_t have = strlen(text);
  size_t more = strlen(tail);
  if (have + more >= room) {
    fputs("text_append: the text does not fit its buffer\n", stderr);
    exit(1);
  }
  memcpy(text + have, tail, more + 1);
}

/* The decimal text of an int, as Tamrel's str gives it. */
static inline void text_of_int(char* text, size_t room, int value) {
  int length = snprintf(text, room, "%d", value);
  if (length < 0 || (size_t)length >= room) {
    fputs("text_of_int: the text does not fit its buffer\n", stderr);
    exit(1);
  }
}

/* The one-character text of a character code, as _prim_asc makes it. */
static inline void text_of_code(char* text, int code) {
  text[0] = (char)code;
  text[1] = '\0';
}

/* Tamrel's int of a text: leading white space, a sign, then digits. */
static inline int int_of_text(const char* text) { return (int)strtol(text, NULL, 10); }

#endif
