/* The peer's side of markdown_cost.py: reads a markdown file, converts it to
 * HTML into a growing buffer (as a library caller would keep the result) and
 * prints the call's user and system seconds, wall seconds, peak resident
 * bytes above the resident set before it, the output size and the minor page
 * faults of the call; with REPEATS, converts the file that many times (the
 * buffer freed between), a line for each call.
 * Usage: md4c_driver FILE gfm|commonmark [REPEATS] */
#include <md4c-html.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

struct buf { char *data; size_t size, cap; };

static void append(const MD_CHAR *text, MD_SIZE n, void *p) {
    struct buf *b = p;
    if (b->size + n > b->cap) {
        b->cap = (b->size + n) * 2;
        b->data = realloc(b->data, b->cap);
        if (!b->data) { perror("realloc"); exit(1); }
    }
    memcpy(b->data + b->size, text, n);
    b->size += n;
}

static long status_kb(const char *field) {
    char line[256];
    long v = -1;
    FILE *f = fopen("/proc/self/status", "r");
    while (f && fgets(line, sizeof line, f))
        if (strncmp(line, field, strlen(field)) == 0) v = atol(line + strlen(field));
    if (f) fclose(f);
    return v;
}

static double secs(struct timeval t) { return t.tv_sec + t.tv_usec / 1e6; }

int main(int argc, char **argv) {
    if (argc != 3 && argc != 4) { fprintf(stderr, "usage: %s FILE gfm|commonmark [REPEATS]\n", argv[0]); return 2; }
    int repeats = argc == 4 ? atoi(argv[3]) : 1;
    FILE *f = fopen(argv[1], "rb");
    if (!f) { perror(argv[1]); return 1; }
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    char *text = malloc(n ? n : 1);
    if (!text || fread(text, 1, n, f) != (size_t)n) { perror("read"); return 1; }
    fclose(f);
    unsigned flags = strcmp(argv[2], "gfm") == 0 ? MD_DIALECT_GITHUB : MD_DIALECT_COMMONMARK;

    for (int call = 0; call < repeats; ++call) {
        FILE *reset = fopen("/proc/self/clear_refs", "w");
        if (reset) { fputs("5", reset); fclose(reset); }
        long base = status_kb("VmRSS:");
        struct rusage r0, r1;
        struct timespec w0, w1;
        struct buf out = {0, 0, 0};
        getrusage(RUSAGE_SELF, &r0);
        clock_gettime(CLOCK_MONOTONIC, &w0);
        if (md_html(text, (MD_SIZE)n, append, &out, flags, 0) != 0) { fprintf(stderr, "md_html failed\n"); return 1; }
        clock_gettime(CLOCK_MONOTONIC, &w1);
        getrusage(RUSAGE_SELF, &r1);
        printf("%.6f %.6f %.6f %ld %zu %ld\n", secs(r1.ru_utime) - secs(r0.ru_utime), secs(r1.ru_stime) - secs(r0.ru_stime),
               (w1.tv_sec - w0.tv_sec) + (w1.tv_nsec - w0.tv_nsec) / 1e9, (status_kb("VmHWM:") - base) * 1024, out.size,
               r1.ru_minflt - r0.ru_minflt);
        free(out.data);
    }
    return 0;
}
