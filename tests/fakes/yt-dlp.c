/*
 * A stand-in for yt-dlp in tests: the video site cannot be reached here. It answers the four
 * argument shapes the program sends, and picks its behaviour from the video id's first
 * letters, so one installed copy serves every scenario:
 *
 *   download   (-o TEMPLATE ... -- URL)   progress lines, the fixture written through a .part
 *                                         file; ids starting "fail" exit 1 with an error on
 *                                         stderr, "nofile" exit 0 without a file, "hang" never
 *                                         end, "slow" stop halfway until the test
 *                                         writes the file "<id>.go" beside the
 *                                         executable (the test sets the pace), as
 *                                         does any id whose "<id>.hold" is there
 *   metadata   (--print FORMAT URL)       "title|||uploader|||duration"; "nometa" exits 1
 *   search     (... ytsearch5:TEXT)       JSON lines mixed with noise; "falha" exits 1,
 *                                         "demora" never ends
 *   preview    (--get-url URL)            two addresses on the backend stand-in
 *
 * The fixture is "yt-dlp-fixture.m4a" beside the executable; the stand-in's address comes
 * from HYM_FAKE_MEDIA_BASE (default http://127.0.0.1:54321).
 */
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static void pause_ms(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

/* The folder of this executable, where the fixture and the tests' release files are. */
static void own_dir(char* out, size_t size) {
  ssize_t n = readlink("/proc/self/exe", out, size - 1);
  if (n <= 0) {
    snprintf(out, size, ".");
    return;
  }
  out[n] = 0;
  char* slash = strrchr(out, '/');
  if (slash) *slash = 0;
}

/* Whether the test's file "<id>.<suffix>" is beside the executable. */
static int test_file_exists(const char* id, const char* suffix) {
  char dir[PATH_MAX - 32];
  own_dir(dir, sizeof dir);
  char file[PATH_MAX];
  snprintf(file, sizeof file, "%s/%s.%s", dir, id, suffix);
  return access(file, F_OK) == 0;
}

/* Waits until the test writes "<id>.go" beside the executable. */
static void wait_for_release(const char* id) {
  while (!test_file_exists(id, "go")) pause_ms(20);
}

static int starts_with(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

/* The 11-character id of a watch, short or shorts link; "unknown0000" when there is none. */
static void video_id(const char* url, char id[12]) {
  const char* at = strstr(url, "v=");
  if (!at) at = strstr(url, "youtu.be/");
  if (at) at = strchr(at, at[0] == 'v' ? '=' : '/') + 1;
  if (!at && (at = strstr(url, "/shorts/"))) at += 8;
  if (!at) at = "unknown0000";
  snprintf(id, 12, "%.11s", at);
}

static void fixture_path(char* out, size_t size) {
  char dir[PATH_MAX - 32];
  own_dir(dir, sizeof dir);
  snprintf(out, size, "%s/yt-dlp-fixture.m4a", dir);
}

static int download(const char* template_path, const char* url) {
  char id[12];
  video_id(url, id);
  printf("[youtube] Extracting URL: %s\n[youtube] %s: Downloading webpage\n", url, id);
  fflush(stdout);
  if (starts_with(id, "fail")) {
    fprintf(stderr, "ERROR: [youtube] %s: Unable to download webpage: HTTP Error 503: Service Unavailable\n", id);
    return 1;
  }

  /* The template's "%(ext)s" becomes m4a. */
  char final_path[PATH_MAX];
  const char* mark = strstr(template_path, "%(ext)s");
  if (!mark) {
    fprintf(stderr, "ERROR: output template without %%(ext)s\n");
    return 2;
  }
  snprintf(final_path, sizeof final_path, "%.*sm4a%s", (int)(mark - template_path), template_path, mark + 7);
  char part_path[PATH_MAX + 8];
  snprintf(part_path, sizeof part_path, "%s.part", final_path);

  char fixture[PATH_MAX + 32];
  fixture_path(fixture, sizeof fixture);
  FILE* in = fopen(fixture, "rb");
  if (!in) {
    fprintf(stderr, "ERROR: fixture %s: %s\n", fixture, strerror(errno));
    return 2;
  }
  fseek(in, 0, SEEK_END);
  long total = ftell(in);
  fseek(in, 0, SEEK_SET);

  printf("[info] %s: Downloading 1 format(s): 140\n[download] Destination: %s\n", id, final_path);
  fflush(stdout);
  FILE* out = fopen(part_path, "wb");
  if (!out) {
    fprintf(stderr, "ERROR: unable to open for writing: %s\n", strerror(errno));
    return 1;
  }

  int hang = starts_with(id, "hang");
  int held = starts_with(id, "slow") || test_file_exists(id, "hold");
  int steps = starts_with(id, "slow") ? 20 : 8;
  long chunk = total / steps + 1;
  char* buffer = malloc((size_t)chunk);
  long written = 0;
  for (int i = 1; i <= steps; i++) {
    size_t got = fread(buffer, 1, (size_t)chunk, in);
    fwrite(buffer, 1, got, out);
    fflush(out);
    written += (long)got;
    double pct = total > 0 ? 100.0 * (double)written / (double)total : 100.0;
    printf("[download] %5.1f%% of %8.2fKiB at  512.00KiB/s ETA 00:%02d\n", pct, total / 1024.0, steps - i);
    fflush(stdout);
    if (hang && i == 2)
      for (;;) pause(); /* ended only by a signal */
    if (held && i == steps / 2) wait_for_release(id);
  }
  fclose(out);
  fclose(in);
  free(buffer);
  printf("[download] 100%% of %8.2fKiB in 00:00:01 at 512.00KiB/s\n", total / 1024.0);
  fflush(stdout);
  if (starts_with(id, "nofile")) {
    unlink(part_path);
    return 0;
  }
  if (rename(part_path, final_path) != 0) {
    fprintf(stderr, "ERROR: unable to rename file: %s\n", strerror(errno));
    return 1;
  }
  return 0;
}

static int metadata(const char* url) {
  char id[12];
  video_id(url, id);
  if (starts_with(id, "nometa")) {
    fprintf(stderr, "ERROR: [youtube] %s: Video unavailable\n", id);
    return 1;
  }
  printf("Título de %s|||Canal Falso|||213.6\n", id);
  return 0;
}

static int search(const char* query) {
  const char* text = query + strlen("ytsearch5:");
  if (strstr(text, "demora"))
    for (;;) pause();
  if (strstr(text, "falha")) {
    fprintf(stderr, "ERROR: [youtube:search] Unable to download API page: HTTP Error 429: Too Many Requests\n");
    return 1;
  }
  fprintf(stderr, "WARNING: [youtube:search] Falling back to generic n function search\n");
  printf("[youtube:search] Extracting URL: ytsearch5:%s\n", text);
  printf(
      "{\"_type\": \"url\", \"ie_key\": \"Youtube\", \"id\": \"BuscaUm0001\", \"title\": \"%s (ao vivo)\", "
      "\"uploader\": \"Ministério Fonte\", \"duration\": 275.0, \"url\": "
      "\"https://www.youtube.com/watch?v=BuscaUm0001\"}\n",
      text);
  printf(
      "{\"_type\": \"url\", \"ie_key\": \"Youtube\", \"id\": \"AoVivo00001\", \"title\": \"Transmissão\", "
      "\"duration\": null}\n");
  printf(
      "{\"_type\": \"url\", \"ie_key\": \"YoutubeTab\", \"id\": \"UCcanal0001\", \"title\": \"Canal\", \"duration\": "
      "10}\n");
  printf(
      "{\"_type\": \"url\", \"ie_key\": \"Youtube\", \"id\": \"BuscaDois01\", \"title\": \"Segundo\", "
      "\"uploader\": null, \"channel\": \"Coral\", \"duration\": \"61\"}\n");
  printf("not json at all\n");
  printf(
      "{\"_type\": \"url\", \"ie_key\": \"Youtube\", \"id\": \"BuscaTres01\", \"title\": \"Terceiro\", \"channel_id\": "
      "\"UC9\", "
      "\"duration\": 3723, \"webpage_url\": \"https://www.youtube.com/watch?v=BuscaTres01\"}\n");
  return 0;
}

static int preview(const char* url) {
  char id[12];
  video_id(url, id);
  const char* base = getenv("HYM_FAKE_MEDIA_BASE");
  if (!base || !*base) base = "http://127.0.0.1:54321";
  printf("%s/videosite/media/%s.m4a\n%s/videosite/media/%s.m4a?second=1\n", base, id, base, id);
  return 0;
}

int main(int argc, char** argv) {
  const char* template_path = NULL;
  const char* after_dashes = NULL;
  int print = 0, get_url = 0;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--") == 0) {
      if (i + 1 < argc) after_dashes = argv[i + 1];
      break;
    }
    if (strcmp(argv[i], "-o") == 0 && i + 1 < argc)
      template_path = argv[++i];
    else if (strcmp(argv[i], "--print") == 0)
      print = 1;
    else if (strcmp(argv[i], "--get-url") == 0)
      get_url = 1;
    else if (starts_with(argv[i], "ytsearch5:"))
      return search(argv[i]);
  }
  const char* last = after_dashes ? after_dashes : argc > 1 ? argv[argc - 1] : "";
  if (template_path) return download(template_path, last);
  if (print) return metadata(last);
  if (get_url) return preview(last);
  if (argc > 1 && strcmp(argv[1], "--version") == 0) {
    puts("2026.03.17");
    return 0;
  }
  fprintf(stderr, "yt-dlp (test stand-in): unexpected arguments\n");
  return 2;
}
