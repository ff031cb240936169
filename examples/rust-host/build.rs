//! Links the installed libportlink: its folder from PORTLINK_LIBDIR when set, else from
//! pkg-config (PKG_CONFIG_PATH=<prefix>/lib/<multiarch>/pkgconfig for a prefix of one's
//! own). The folder also goes into the binary's run path, so the host starts without
//! LD_LIBRARY_PATH wherever the library is installed.
use std::env;
use std::process::Command;

fn pkg_config_libdir() -> String {
    let output = Command::new(env::var("PKG_CONFIG").unwrap_or_else(|_| "pkg-config".into()))
        .args(["--variable=libdir", "portlink"])
        .output()
        .unwrap_or_else(|error| panic!("rust-host: cannot run pkg-config: {error}"));
    if !output.status.success() {
        panic!(
            "rust-host: pkg-config does not find portlink (set PKG_CONFIG_PATH to the folder of \
             portlink.pc, or PORTLINK_LIBDIR to the library's): {}",
            String::from_utf8_lossy(&output.stderr).trim()
        );
    }
    String::from_utf8(output.stdout).expect("pkg-config's answer is text").trim().to_string()
}

fn main() {
    println!("cargo:rerun-if-env-changed=PORTLINK_LIBDIR");
    println!("cargo:rerun-if-env-changed=PKG_CONFIG_PATH");
    let named = env::var("PORTLINK_LIBDIR").unwrap_or_else(|_| pkg_config_libdir());
    // pkg-config may answer relative to its file (`.../pkgconfig/../..`): the run path
    // names the folder itself.
    let libdir = std::fs::canonicalize(&named)
        .map(|folder| folder.display().to_string())
        .unwrap_or(named);
    println!("cargo:rustc-link-search=native={libdir}");
    println!("cargo:rustc-link-lib=dylib=portlink");
    println!("cargo:rustc-link-arg=-Wl,-rpath,{libdir}");
}
