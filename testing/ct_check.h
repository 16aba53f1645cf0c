// The parts of the constant-time check, one function per secret-handling core. Each returns
// normally when its runs were correct; valgrind reports any secret-dependent branch or index.
#pragma once

void ct_check_mldsa65();
void ct_check_hybrid_sign();
void ct_check_hpke();
void ct_check_object();
void ct_check_key_file();
