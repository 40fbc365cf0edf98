/*
 * Accepts HTTP requests on a loopback port, collects each until it is complete, and passes it to
 * the upstream server over a fresh connection. A request whose first line contains the chosen path
 * is counted and takes the next fault from the queue. Some faults are answered before the server
 * is contacted; the others act on its finished reply, once its work is done. Everything runs on
 * socket signals, so the thread's event loop must be running.
 */
#pragma once

// A loopback proxy in front of the local server that can spoil the replies of one path: a 503 instead of
// the call, a reply dropped after the server did the work, a reply that never comes, a broken body.

#include <QByteArray>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <deque>

namespace veskar::scanning::fakes {

enum class Fault { none, status503, dropAfterCommit, neverAnswer, badBody, errorReply, replacedBody };

class FaultProxy : public QTcpServer
{
public:
    FaultProxy(QUrl upstream, QByteArray faultyPath)
        : m_upstream(std::move(upstream))
        , m_path(std::move(faultyPath))
    {
        // With no port given the system picks a free one, so url() is usable as soon as the
        // constructor returns.
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = nextPendingConnection())
                serve(client);
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(serverPort())); }
    /// Faults for the next calls to the path, in order; calls beyond the list pass.
    std::deque<Fault> faults;
    // Counts complete requests to the path, whether spoiled or passed on.
    int calls = 0;
    /// errorReply: answered in place of the server with this status line and JSON body.
    QByteArray errorStatus = "400 Bad Request";
    QByteArray errorBody;
    /// replacedBody: the server's reply with this body in place of its own.
    QByteArray replacementBody;

private:
    void serve(QTcpSocket* client)
    {
        // Shared with the readyRead handler, because a request may arrive in several pieces and
        // must survive between signals.
        auto buffer = std::make_shared<QByteArray>();
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QTcpSocket::readyRead, client, [this, client, buffer] {
            *buffer += client->readAll();
            const int end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // The header name is 15 characters long, so "Content-Length: 12" leaves " 12", which
            // trims to 12. A match beyond the header end belongs to the body; that case, like a
            // missing header, counts as length 0.
            const int at = buffer->toLower().indexOf("content-length:");
            const int length =
                at < 0 || at > end ? 0 : buffer->mid(at + 15, buffer->indexOf("\r\n", at) - at - 15).trimmed().toInt();
            // With the blank line at 100 and a length of 12, the request is complete at 116 bytes;
            // until then the handler waits for more.
            if (buffer->size() < end + 4 + length)
                return;
            QByteArray request = buffer->left(end + 4 + length);
            buffer->remove(0, end + 4 + length);
            Fault fault = Fault::none;
            // Only the request line is searched, and by substring, so longer paths and query
            // strings containing the path match too.
            if (request.left(request.indexOf("\r\n")).contains(m_path)) {
                ++calls;
                if (!faults.empty()) {
                    fault = faults.front();
                    faults.pop_front();
                }
            }
            forward(client, request, fault);
        });
    }

    void forward(QTcpSocket* client, QByteArray request, Fault fault)
    {
        // These two faults return before any upstream connection is made, so the server never sees
        // the request.
        if (fault == Fault::status503 || fault == Fault::errorReply) {
            const bool unavailable = fault == Fault::status503;
            const QByteArray body =
                unavailable ? QByteArray(R"({"code":"503","message":"Service Unavailable"})") : errorBody;
            client->write("HTTP/1.1 " + (unavailable ? QByteArray("503 Service Unavailable") : errorStatus)
                          + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                          + "\r\nConnection: close\r\n\r\n" + body);
            client->disconnectFromHost();
            return;
        }
        // One upstream connection per request, closed by the server after its reply.
        const int headerEnd = request.indexOf("\r\n\r\n");
        QByteArray head = request.left(headerEnd);
        QList<QByteArray> lines = head.split('\n');
        QByteArray rebuilt;
        // The client's Connection header is replaced with "close", because the server's disconnect
        // is what marks the end of the reply. Splitting on the line feed leaves a carriage return,
        // which trimmed() removes.
        for (auto line : lines) {
            if (line.toLower().startsWith("connection:"))
                continue;
            rebuilt += line.trimmed() + "\r\n";
        }
        rebuilt += "Connection: close\r\n\r\n" + request.mid(headerEnd + 4);
        auto* upstream = new QTcpSocket(client);
        auto reply = std::make_shared<QByteArray>();
        // Becomes null if the client socket is destroyed before the reply is complete.
        QPointer<QTcpSocket> guardClient(client);
        connect(upstream, &QTcpSocket::readyRead, upstream, [upstream, reply] { *reply += upstream->readAll(); });
        connect(upstream, &QTcpSocket::disconnected, upstream, [this, upstream, reply, guardClient, fault] {
            *reply += upstream->readAll();
            upstream->deleteLater();
            if (!guardClient)
                return;
            if (fault == Fault::dropAfterCommit) {
                guardClient->abort();
                return;
            }
            // The client socket stays open and silent, so the caller has to run into its own
            // timeout.
            if (fault == Fault::neverAnswer)
                return;
            QByteArray out = *reply;
            if (fault == Fault::badBody || fault == Fault::replacedBody) {
                const QByteArray body = fault == Fault::badBody ? QByteArray("{}") : replacementBody;
                const int end = out.indexOf("\r\n\r\n");
                QByteArray head2;
                for (auto line : out.left(end).split('\n')) {
                    // Both headers describe the old body. A new Content-Length is added below,
                    // while the server's status line and other headers stay.
                    if (line.toLower().startsWith("content-length:") || line.toLower().startsWith("transfer-encoding:"))
                        continue;
                    head2 += line.trimmed() + "\r\n";
                }
                out = head2 + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
            }
            guardClient->write(out);
            guardClient->disconnectFromHost();
        });
        // The upstream URL must name its port, since QUrl::port() gives -1 without one. The socket
        // buffers the write until it is connected.
        upstream->connectToHost(m_upstream.host(), quint16(m_upstream.port()));
        upstream->write(rebuilt);
    }

    QUrl m_upstream;
    QByteArray m_path;
};

} // namespace veskar::scanning::fakes
