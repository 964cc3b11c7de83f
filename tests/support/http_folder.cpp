/*
 * Starts Python's HTTP file server on a loopback port the system picks (port 0), serving a
 * temporary folder that put() fills, and learns the real port from the server's start-up line.
 * Without a user it runs the stock http.server module. With one it runs the embedded script, which
 * answers 401 to requests lacking the matching Basic credentials.
 */
#include "support/http_folder.h"

#include <QRegularExpression>

#include "support/test_files.h"
#include "support/wait.h"

namespace {

// Python's file server behind Basic authentication: user and password as the arguments.
const char *const kBasicAuthServer = R"(
import base64, http.server, sys
wanted = 'Basic ' + base64.b64encode((sys.argv[1] + ':' + sys.argv[2]).encode()).decode()
class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.headers.get('Authorization') != wanted:
            self.send_response(401)
            self.send_header('WWW-Authenticate', 'Basic realm="Kalender"')
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        super().do_GET()
server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
print('Serving HTTP on 127.0.0.1 port', server.server_address[1], flush=True)
server.serve_forever()
)";

} // namespace

HttpFolder::HttpFolder(const QString &user, const QString &password)
{
    m_server.setWorkingDirectory(m_dir.path());
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    if (user.isEmpty())
        m_server.start(QStringLiteral("python3"),
                       {QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                        QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("0")});
    else
        m_server.start(QStringLiteral("python3"),
                       {QStringLiteral("-u"), QStringLiteral("-c"), QString::fromUtf8(kBasicAuthServer), user, password});
    QByteArray out;
    // Both servers print "... port N ..." on start-up, the script imitating the module's line, so
    // one pattern serves both; -u keeps that line from sitting in Python's output buffer.
    const QRegularExpression port(QStringLiteral("port (\\d+)"));
    waitUntil(
        [&] {
            out += m_server.readAll();
            // The predicate also holds once the server has exited, so a server that failed to
            // start does not hold the wait open.
            return port.match(QString::fromLatin1(out)).hasMatch() || m_server.state() == QProcess::NotRunning;
        },
        30000);
    // If the server exited before printing a port, the capture is empty and toInt() gives 0, which
    // port() then reports.
    m_port = port.match(QString::fromLatin1(out)).captured(1).toInt();
}

HttpFolder::~HttpFolder()
{
    m_server.kill();
    m_server.waitForFinished();
}

QString HttpFolder::url(const char *name) const
{
    // The name is inserted as given, without percent-encoding.
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(QLatin1String(name));
}

void HttpFolder::put(const char *name, const QByteArray &bytes)
{
    testfiles::write(m_dir.filePath(QLatin1String(name)), bytes);
}
