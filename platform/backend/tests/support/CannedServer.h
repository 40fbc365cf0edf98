/*
 * Builds the whole reply as bytes up front and writes it once a request's headers and declared
 * body have arrived. It listens from construction on a free port, which url() reports. Its sockets
 * are served by the event loop of the thread that made it, so a waiting test must keep that loop
 * running.
 */
#pragma once

// A loopback HTTP server that answers every request with one canned reply: for sign-in answers the real
// server never gives (a user without e-mail, an unusual status).

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

class CannedServer : public QTcpServer
{
public:
    CannedServer(int status, QByteArray body)
        : m_reply("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: "
                  + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body)
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_request += socket->readAll();
                    const int end = m_request.indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    // A body may come in later pieces: with the headers ending at index 100 and a
                    // 20-byte body, the reply waits for 100 + 4 + 20 = 124 bytes.
                    const int length = contentLength();
                    if (m_request.size() < end + 4 + length)
                        return;
                    socket->write(m_reply);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(serverPort())); }

private:
    int contentLength() const
    {
        // Header names ignore case, hence the lower-cased copy; its indexes fit m_request too. The
        // 15 below is the length of the searched text.
        const int at = m_request.toLower().indexOf("content-length:");
        if (at < 0)
            return 0;
        const int lineEnd = m_request.indexOf("\r\n", at);
        return m_request.mid(at + 15, lineEnd - at - 15).trimmed().toInt();
    }

    QByteArray m_reply;
    QByteArray m_request;
};
