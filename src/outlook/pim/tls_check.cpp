/*
 * Turns a DER certificate chain into GnuTLS certificates and verifies it against the system trust
 * store plus an optional PEM CA file. Only when the chain is trusted does it check that the first
 * certificate names the host. The result is an empty string on success, or a German message for
 * the user; every path frees the certificates and the trust list before returning.
 */
#include "outlook/pim/tls_check.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <vector>

QString checkServerCertificate(const QList<QByteArray> &derChain, const QString &host, const QString &caFile)
{
    if (derChain.isEmpty())
        return QStringLiteral("der Server hat kein Zertifikat gesendet");
    std::vector<gnutls_x509_crt_t> certs;
    // Frees every certificate imported so far; it is called on each exit once the loop has run.
    auto freeCerts = [&certs] {
        for (gnutls_x509_crt_t c : certs)
            gnutls_x509_crt_deinit(c);
    };
    for (const QByteArray &der : derChain) {
        gnutls_x509_crt_t crt = nullptr;
        if (gnutls_x509_crt_init(&crt) < 0)
            break;
        gnutls_datum_t datum{reinterpret_cast<unsigned char *>(const_cast<char *>(der.constData())),
                             unsigned(der.size())};
        if (gnutls_x509_crt_import(crt, &datum, GNUTLS_X509_FMT_DER) < 0) {
            gnutls_x509_crt_deinit(crt);
            freeCerts();
            return QStringLiteral("das Zertifikat des Servers ist nicht lesbar");
        }
        certs.push_back(crt);
    }

    gnutls_x509_trust_list_t trust = nullptr;
    gnutls_x509_trust_list_init(&trust, 0);
    gnutls_x509_trust_list_add_system_trust(trust, 0, 0);
    QString error;
    if (!caFile.isEmpty()) {
        const QByteArray path = caFile.toLocal8Bit();
        // The call returns how many certificates it added, so a file holding none counts as
        // unreadable just like a missing one.
        if (gnutls_x509_trust_list_add_trust_file(trust, path.constData(), nullptr, GNUTLS_X509_FMT_PEM, 0, 0) <= 0)
            error = QStringLiteral("die Zertifizierungsstelle %1 ist nicht lesbar").arg(caFile);
    }
    if (error.isEmpty()) {
        unsigned status = 0;
        const int rc = gnutls_x509_trust_list_verify_crt(trust, certs.data(), unsigned(certs.size()), 0, &status,
                                                          nullptr);
        if (rc < 0 || status != 0) {
            gnutls_datum_t text{};
            // The status is spelled out only when the call itself succeeded and GnuTLS could print
            // it; otherwise the message carries no detail.
            if (rc >= 0 && gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) == 0) {
                error = QStringLiteral("das Zertifikat des Servers ist nicht vertrauenswürdig (%1)")
                            .arg(QString::fromUtf8(reinterpret_cast<const char *>(text.data), int(text.size)));
                gnutls_free(text.data);
            } else {
                error = QStringLiteral("das Zertifikat des Servers ist nicht vertrauenswürdig");
            }
        } else if (!gnutls_x509_crt_check_hostname(certs.front(), host.toUtf8().constData())) {
            // Reached only when the chain is trusted but the leaf does not name host.
            error = QStringLiteral("das Zertifikat des Servers gilt nicht für %1").arg(host);
        }
    }
    // The 1 also frees the CA certificates the list took in.
    gnutls_x509_trust_list_deinit(trust, 1);
    freeCerts();
    return error;
}
