// go-host: a port host in Go on libportlink (cgo), with the bundled host's register model.
//
//	go-host [--sleep-only] [PREFIX]
//
// Serves the link under PREFIX (default Port1) until SIGINT, SIGTERM or SIGHUP.
package main

// #cgo pkg-config: portlink
// #include <stdlib.h>
// #include <portlink/portlink.h>
import "C"

import (
	"fmt"
	"os"
	"os/signal"
	"strings"
	"syscall"
	"unsafe"
)

// What a status register with no device behind it reads: all lines idle.
const idleStatus = 0x7F

func message(result C.portlink_result) string {
	return fmt.Sprintf("%s (%d)", C.GoString(C.portlink_message(result)), uint32(result))
}

// Data and control read back what was last written to them; status always reads idle,
// whatever is written to it.
func serve(access *C.portlink_access, registers *[3]uint8) {
	index := int(access.port_index)
	switch {
	case index > 2: // no such register: reads give 0, writes go nowhere
		access.read_value = 0
	case access.direction == C.PORTLINK_WRITE:
		if index != 1 {
			registers[index] = uint8(access.write_value)
		}
	default:
		access.read_value = C.uint8_t(registers[index])
	}
}

func run() int {
	prefix := C.PORTLINK_DEFAULT_PREFIX
	flags := C.uint32_t(0)
	arguments := os.Args[1:]
	for i, argument := range arguments {
		switch {
		case argument == "--sleep-only":
			flags |= C.PORTLINK_HOST_SLEEP_ONLY
		case strings.HasPrefix(argument, "-") || i != len(arguments)-1:
			fmt.Fprintln(os.Stderr, "usage: go-host [--sleep-only] [PREFIX]")
			return 2
		default:
			prefix = argument
		}
	}

	prefixText := C.CString(prefix)
	defer C.free(unsafe.Pointer(prefixText))
	var host *C.portlink_host
	if opened := C.portlink_host_open(prefixText, flags, &host); opened != C.PORTLINK_OK {
		fmt.Fprintf(os.Stderr, "go-host: cannot serve %s: %s\n", prefix, message(opened))
		return 1
	}

	// The stop travels apart from the accesses: a signal asks the library to end the wait,
	// from a goroutine of its own, while the wait goes on in this one.
	stops := make(chan os.Signal, 1)
	signal.Notify(stops, syscall.SIGINT, syscall.SIGTERM, syscall.SIGHUP)
	stopped := make(chan struct{})
	finished := make(chan struct{})
	go func() {
		defer close(finished)
		select {
		case <-stops:
			C.portlink_host_request_stop(host)
		case <-stopped:
		}
	}()
	fmt.Printf("go-host: serving %s\n", prefix)

	registers := [3]uint8{0, idleStatus, 0}
	var access C.portlink_access
	var result C.portlink_result
	for {
		// Answers the access before (none at first), then waits for the next.
		result = C.portlink_host_answer_and_wait(host, &access, C.PORTLINK_INFINITE)
		if result != C.PORTLINK_OK {
			break
		}
		serve(&access, &registers)
	}
	// No stop may reach the handle once its close has begun.
	signal.Stop(stops)
	close(stopped)
	<-finished
	C.portlink_host_close(host)
	if result != C.PORTLINK_ERROR_CANCELLED {
		fmt.Fprintf(os.Stderr, "go-host: %s\n", message(result))
		return 1
	}
	return 0
}

func main() { os.Exit(run()) }
