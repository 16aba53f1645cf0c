//! Links libnemb as pkg-config describes it (`pkg-config --libs nemb`), with the pkg-config
//! program itself: the PKG_CONFIG variable names another one, and PKG_CONFIG_PATH the folder of
//! a nemb.pc that is not installed (a build tree, say). Dependents find the header's folder in
//! DEP_NEMB_INCLUDE.

use std::env;
use std::process::Command;

fn pkg_config(args: &[&str]) -> String {
    let program = env::var("PKG_CONFIG").unwrap_or_else(|_| "pkg-config".to_string());
    let output = Command::new(&program).args(args).arg("nemb").output();
    match output {
        Ok(output) if output.status.success() => String::from_utf8(output.stdout)
            .unwrap_or_else(|_| panic!("{program} {args:?} nemb printed text that is not UTF-8")),
        Ok(output) => panic!(
            "{program} {args:?} nemb failed: {}\nInstall the nemb library's development files, \
             or set PKG_CONFIG_PATH to the folder of its nemb.pc.",
            String::from_utf8_lossy(&output.stderr).trim()
        ),
        Err(error) => panic!("cannot run {program} (set PKG_CONFIG to another one): {error}"),
    }
}

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    for variable in ["PKG_CONFIG", "PKG_CONFIG_PATH", "PKG_CONFIG_LIBDIR", "PKG_CONFIG_SYSROOT_DIR"]
    {
        println!("cargo:rerun-if-env-changed={variable}");
    }
    for flag in pkg_config(&["--libs"]).split_whitespace() {
        if let Some(dir) = flag.strip_prefix("-L") {
            println!("cargo:rustc-link-search=native={dir}");
        } else if let Some(library) = flag.strip_prefix("-l") {
            println!("cargo:rustc-link-lib={library}");
        }
    }
    for flag in pkg_config(&["--cflags-only-I"]).split_whitespace() {
        if let Some(dir) = flag.strip_prefix("-I") {
            println!("cargo:include={dir}");
        }
    }
}
