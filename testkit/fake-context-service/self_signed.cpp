/*
 * Builds a short-lived P-256 certificate for localhost in memory, signed with its own key. OpenSSL
 * failures go through check(), which throws, and the owning pointers then free what was made so
 * far. The fields and the extension are set before signing, since the signature covers them.
 */
#include "self_signed.hpp"

#include <stdexcept>
#include <string>

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace testkit::detail {

static void check(bool ok, char const* step)
{
    if (!ok) {
        char text[256] = {};
        ERR_error_string_n(ERR_get_error(), text, sizeof text);
        throw std::runtime_error(std::string("self-signed certificate: ") + step + ": " + text);
    }
}

SelfSigned make_self_signed_certificate()
{
    SelfSigned made;
    made.key.reset(EVP_EC_gen("P-256"));
    check(made.key != nullptr, "EVP_EC_gen");
    made.certificate.reset(X509_new());
    check(made.certificate != nullptr, "X509_new");
    X509* certificate = made.certificate.get();

    unsigned char serial[8];
    check(RAND_bytes(serial, sizeof serial) == 1, "RAND_bytes");
    // Clearing the top bit keeps the serial within eight bytes: DER integers are signed, so a
    // first byte of 0x80 or above would need a ninth, zero byte in front.
    serial[0] &= 0x7F;
    std::unique_ptr<BIGNUM, decltype(&BN_free)> number(BN_bin2bn(serial, sizeof serial, nullptr), BN_free);
    check(number && BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate)), "serial number");

    // Versions count from zero: 2 means X.509 v3, which extensions need.
    check(X509_set_version(certificate, 2) == 1, "X509_set_version");
    check(X509_gmtime_adj(X509_getm_notBefore(certificate), -3600) != nullptr, "notBefore");
    check(X509_gmtime_adj(X509_getm_notAfter(certificate), 86400) != nullptr, "notAfter");
    check(X509_set_pubkey(certificate, made.key.get()) == 1, "X509_set_pubkey");

    // Points into the certificate, which keeps ownership; the entry is added in place, then the
    // same name is set as issuer, as a self-signed certificate needs.
    X509_NAME* name = X509_get_subject_name(certificate);
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<unsigned char const*>("localhost"), -1, -1, 0) == 1,
        "subject name");
    check(X509_set_issuer_name(certificate, name) == 1, "issuer name");

    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, decltype(&X509_EXTENSION_free)> alt_names(
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1"),
        X509_EXTENSION_free);
    check(alt_names != nullptr, "subjectAltName");
    check(X509_add_ext(certificate, alt_names.get(), -1) == 1, "X509_add_ext");

    // X509_sign returns the signature's length, and 0 on failure, so the test is for more than 0
    // and not for 1.
    check(X509_sign(certificate, made.key.get(), EVP_sha256()) > 0, "X509_sign");
    return made;
}

}
