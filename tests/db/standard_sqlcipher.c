// A standard SQLCipher 4 build, as a practice's IT would use one: the library's own
// defaults with FTS5, none of the program's functions. Opens DB, takes the key as
// hex on the first line of standard input, then runs one statement per line and
// prints each row's columns joined by "|" (NULL as "NULL"); the first failure is
// printed as "error: ..." and ends it with 1.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sqlite3.h"

static int print_row(void* unused, int n, char** values, char** names) {
  (void)unused;
  (void)names;
  for (int i = 0; i < n; ++i) printf("%s%s", i ? "|" : "", values[i] ? values[i] : "NULL");
  printf("\n");
  return 0;
}

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: standard-sqlcipher DB < key and statements\n");
    return 2;
  }
  static char line[1 << 16];
  unsigned char key[256];
  int key_size = 0;
  if (!fgets(line, sizeof line, stdin)) return 2;
  for (const char* p = line; hex_digit(p[0]) >= 0 && hex_digit(p[1]) >= 0 && key_size < (int)sizeof key; p += 2)
    key[key_size++] = (unsigned char)(hex_digit(p[0]) * 16 + hex_digit(p[1]));
  sqlite3* db = NULL;
  if (sqlite3_open(argv[1], &db) != SQLITE_OK || sqlite3_key(db, key, key_size) != SQLITE_OK) {
    printf("error: %s\n", sqlite3_errmsg(db));
    return 1;
  }
  memset(key, 0, sizeof key);
  while (fgets(line, sizeof line, stdin)) {
    char* err = NULL;
    if (sqlite3_exec(db, line, print_row, NULL, &err) != SQLITE_OK) {
      printf("error: %s\n", err ? err : sqlite3_errmsg(db));
      sqlite3_close(db);
      return 1;
    }
    fflush(stdout);
  }
  return sqlite3_close(db) == SQLITE_OK ? 0 : 1;
}
