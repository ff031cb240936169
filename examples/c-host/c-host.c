/* c-host: a port host in C on libportlink, with the bundled host's register model.
 *
 *   c-host [--sleep-only] [PREFIX]
 *
 * Serves the link under PREFIX (default Port1) until SIGINT, SIGTERM or SIGHUP (on Windows,
 * Ctrl+C or Ctrl+Break). */
#include <portlink/portlink.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

/* What a status register with no device behind it reads: all lines idle. */
#define IDLE_STATUS 0x7F

static portlink_host* volatile serving_host;

static void on_stop_signal(int signal_number) {
  (void)signal_number;
  portlink_host_request_stop(serving_host); /* safe in a signal handler */
}

/* Data and control read back what was last written to them; status always reads idle,
 * whatever is written to it. */
static void serve(portlink_access* access, uint8_t registers[3]) {
  const unsigned index = access->port_index;
  if (index > 2) { /* no such register: reads give 0, writes go nowhere */
    access->read_value = 0;
    return;
  }
  if (access->direction == PORTLINK_WRITE) {
    if (index != 1) registers[index] = access->write_value;
  } else {
    access->read_value = registers[index];
  }
}

int main(int argc, char** argv) {
  const char* prefix = PORTLINK_DEFAULT_PREFIX;
  uint32_t flags = 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--sleep-only") == 0) {
      flags |= PORTLINK_HOST_SLEEP_ONLY;
    } else if (argv[i][0] == '-' || i != argc - 1) {
      fprintf(stderr, "usage: c-host [--sleep-only] [PREFIX]\n");
      return 2;
    } else {
      prefix = argv[i];
    }
  }

  portlink_host* host = NULL;
  const portlink_result opened = portlink_host_open(prefix, flags, &host);
  if (opened != PORTLINK_OK) {
    fprintf(stderr, "c-host: cannot serve %s: %s (%u)\n", prefix, portlink_message(opened),
            (unsigned)opened);
    return 1;
  }
  serving_host = host;
#ifdef _WIN32
  /* Ctrl+C and Ctrl+Break; the C runtime calls the handler on a thread of its own, and the
   * stop is safe from any thread. */
  signal(SIGINT, on_stop_signal);
  signal(SIGBREAK, on_stop_signal);
  signal(SIGTERM, on_stop_signal);
#else
  struct sigaction stop;
  memset(&stop, 0, sizeof stop);
  stop.sa_handler = on_stop_signal;
  sigaction(SIGINT, &stop, NULL);
  sigaction(SIGTERM, &stop, NULL);
  sigaction(SIGHUP, &stop, NULL);
#endif
  printf("c-host: serving %s\n", prefix);
  fflush(stdout);

  uint8_t registers[3] = {0, IDLE_STATUS, 0};
  portlink_access access;
  portlink_result result;
  for (;;) {
    result = portlink_host_wait(host, PORTLINK_INFINITE, &access);
    if (result != PORTLINK_OK) break;
    serve(&access, registers);
    result = portlink_host_answer(host, &access);
    if (result != PORTLINK_OK) break;
  }
  portlink_host_close(host);
  if (result != PORTLINK_ERROR_CANCELLED) {
    fprintf(stderr, "c-host: %s (%u)\n", portlink_message(result), (unsigned)result);
    return 1;
  }
  return 0;
}
