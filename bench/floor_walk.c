/* The floor a directory walk can reach: per directory only openat, getdents64 and close, the
 * kinds taken from d_type, and the COM/EXE pairs found with one small hash table a directory.
 * Prints each pair's two paths, as a walker that reports them must. A reference for the
 * bench, not a tool: it follows no links and reads no metadata. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

enum { slots = 1 << 16, max_path = 4096 };

struct stem {
  uint32_t hash;
  uint32_t generation;
  unsigned char kinds; /* 1: COM seen, 2: EXE seen */
  char name[256];
};

static struct stem table[slots];
static uint32_t generation;
static char block[1 << 15];

static uint32_t stem_hash(const char* name, size_t length) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < length; ++i) hash = (hash ^ (unsigned char)(name[i] | 0x20)) * 16777619u;
  return hash;
}

/* Notes `name` when it ends in .COM or .EXE; prints the pair when its twin was noted. */
static void note(const char* path, const char* name) {
  size_t length = strlen(name);
  if (length < 5 || length > 255 || name[length - 4] != '.') return;
  unsigned char kind = strcasecmp(name + length - 3, "com") == 0   ? 1
                       : strcasecmp(name + length - 3, "exe") == 0 ? 2
                                                                   : 0;
  if (kind == 0) return;
  size_t stem_length = length - 4;
  uint32_t hash = stem_hash(name, stem_length);
  for (uint32_t at = hash & (slots - 1);; at = (at + 1) & (slots - 1)) {
    struct stem* slot = &table[at];
    if (slot->generation != generation) {
      slot->generation = generation;
      slot->hash = hash;
      slot->kinds = kind;
      memcpy(slot->name, name, stem_length);
      slot->name[stem_length] = '\0';
      return;
    }
    if (slot->hash == hash && strncasecmp(slot->name, name, stem_length) == 0 &&
        slot->name[stem_length] == '\0') {
      if ((slot->kinds & kind) == 0) printf("%s/%s.COM %s/%s.EXE\n", path, slot->name, path, slot->name);
      slot->kinds |= kind;
      return;
    }
  }
}

static void walk(int parent, const char* name, char* path, size_t length) {
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  /* The subdirectories' names, kept while the block is reused. */
  char subdirectories[1 << 16];
  size_t used = 0;
  ++generation;
  for (;;) {
    ssize_t got = getdents64(fd, block, sizeof block);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      struct dirent64* entry = (struct dirent64*)(block + at);
      at += entry->d_reclen;
      const char* entry_name = entry->d_name;
      if (entry_name[0] == '.' && (entry_name[1] == '\0' || (entry_name[1] == '.' && entry_name[2] == '\0')))
        continue;
      if (entry->d_type == DT_REG) {
        note(path, entry_name);
      } else if (entry->d_type == DT_DIR) {
        size_t size = strlen(entry_name) + 1;
        if (used + size <= sizeof subdirectories) {
          memcpy(subdirectories + used, entry_name, size);
          used += size;
        }
      }
    }
  }
  for (size_t at = 0; at < used;) {
    const char* child = subdirectories + at;
    size_t size = strlen(child);
    at += size + 1;
    if (length + 1 + size >= max_path) continue;
    path[length] = '/';
    memcpy(path + length + 1, child, size + 1);
    walk(fd, child, path, length + 1 + size);
    path[length] = '\0';
  }
  close(fd);
}

int main(int argc, char** argv) {
  static char path[max_path] = ".";
  walk(AT_FDCWD, argc > 1 ? argv[1] : ".", path, 1);
  return 0;
}
