#pragma once

// A throw-away certificate for the fake service's TLS mode: self-signed,
// for DNS:localhost, IP:127.0.0.1 and IP:::1, valid from an hour ago for a
// day, made with the OpenSSL API at start (no file, no child program).

#include <memory>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace testkit::detail {

struct X509Deleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

struct SelfSigned {
    std::unique_ptr<X509, X509Deleter> certificate;
    std::unique_ptr<EVP_PKEY, KeyDeleter> key;
};

// Throws std::runtime_error naming the OpenSSL step that failed.
SelfSigned make_self_signed_certificate();

}
