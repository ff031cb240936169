//! rust-host: a port host in Rust on libportlink, with the bundled host's register model.
//!
//!     rust-host [--sleep-only] [PREFIX]
//!
//! Serves the link under PREFIX (default Port1) until SIGINT, SIGTERM or SIGHUP.
use std::ffi::{CStr, CString};
use std::os::raw::{c_char, c_int};
use std::process::ExitCode;
use std::ptr;
use std::sync::atomic::{AtomicPtr, Ordering};

// portlink.h, as much of it as a host needs.
#[repr(C)]
struct PortlinkHost {
    _opaque: [u8; 0],
}

#[repr(C)]
#[derive(Default)]
struct PortlinkAccess {
    direction: u8,
    port_index: u8,
    write_value: u8,
    read_value: u8,
    reserved: [u8; 4],
    span: i64,
}

const PORTLINK_OK: u32 = 0;
const PORTLINK_ERROR_CANCELLED: u32 = 1223;
const PORTLINK_WRITE: u8 = 1;
const PORTLINK_INFINITE: u32 = 0xFFFF_FFFF;
const PORTLINK_HOST_SLEEP_ONLY: u32 = 1;

extern "C" {
    fn portlink_host_open(prefix: *const c_char, flags: u32, host: *mut *mut PortlinkHost) -> u32;
    fn portlink_host_answer_and_wait(
        host: *mut PortlinkHost,
        access: *mut PortlinkAccess,
        timeout_ms: u32,
    ) -> u32;
    fn portlink_host_request_stop(host: *mut PortlinkHost);
    fn portlink_host_close(host: *mut PortlinkHost);
    fn portlink_message(result: u32) -> *const c_char;
}

// The C library's signal(); the standard library has no handler of its own to offer.
extern "C" {
    fn signal(signal_number: c_int, handler: extern "C" fn(c_int)) -> usize;
}
const SIGHUP: c_int = 1;
const SIGINT: c_int = 2;
const SIGTERM: c_int = 15;

/// What a status register with no device behind it reads: all lines idle.
const IDLE_STATUS: u8 = 0x7F;

static SERVING_HOST: AtomicPtr<PortlinkHost> = AtomicPtr::new(ptr::null_mut());

extern "C" fn on_stop_signal(_signal_number: c_int) {
    // Safe in a signal handler; a null handle is ignored.
    unsafe { portlink_host_request_stop(SERVING_HOST.load(Ordering::SeqCst)) };
}

fn message(result: u32) -> String {
    let text = unsafe { CStr::from_ptr(portlink_message(result)) };
    format!("{} ({result})", text.to_string_lossy())
}

/// Data and control read back what was last written to them; status always reads idle,
/// whatever is written to it.
fn serve(access: &mut PortlinkAccess, registers: &mut [u8; 3]) {
    let index = access.port_index as usize;
    if index > 2 {
        access.read_value = 0; // no such register: reads give 0, writes go nowhere
    } else if access.direction == PORTLINK_WRITE {
        if index != 1 {
            registers[index] = access.write_value;
        }
    } else {
        access.read_value = registers[index];
    }
}

fn main() -> ExitCode {
    let mut prefix = String::from("Port1");
    let mut flags = 0;
    let arguments: Vec<String> = std::env::args().skip(1).collect();
    for (i, argument) in arguments.iter().enumerate() {
        if argument == "--sleep-only" {
            flags |= PORTLINK_HOST_SLEEP_ONLY;
        } else if argument.starts_with('-') || i != arguments.len() - 1 {
            eprintln!("usage: rust-host [--sleep-only] [PREFIX]");
            return ExitCode::from(2);
        } else {
            prefix = argument.clone();
        }
    }
    let prefix_text = match CString::new(prefix.as_str()) {
        Ok(text) => text,
        Err(_) => {
            eprintln!("rust-host: a prefix holds no NUL byte");
            return ExitCode::from(2);
        }
    };

    let mut host: *mut PortlinkHost = ptr::null_mut();
    let opened = unsafe { portlink_host_open(prefix_text.as_ptr(), flags, &mut host) };
    if opened != PORTLINK_OK {
        eprintln!("rust-host: cannot serve {prefix}: {}", message(opened));
        return ExitCode::from(1);
    }
    SERVING_HOST.store(host, Ordering::SeqCst);
    for stop in [SIGINT, SIGTERM, SIGHUP] {
        unsafe { signal(stop, on_stop_signal) };
    }
    println!("rust-host: serving {prefix}");

    let mut registers = [0, IDLE_STATUS, 0];
    let mut access = PortlinkAccess::default();
    let result = loop {
        // Answers the access before (none at first), then waits for the next.
        let result = unsafe { portlink_host_answer_and_wait(host, &mut access, PORTLINK_INFINITE) };
        if result != PORTLINK_OK {
            break result;
        }
        serve(&mut access, &mut registers);
    };
    // The handler must not see the handle once its close has begun.
    SERVING_HOST.store(ptr::null_mut(), Ordering::SeqCst);
    unsafe { portlink_host_close(host) };
    if result != PORTLINK_ERROR_CANCELLED {
        eprintln!("rust-host: {}", message(result));
        return ExitCode::from(1);
    }
    ExitCode::SUCCESS
}
