#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace zendrik {

// Turns the bytes of successive port reads into reply lines. A line is
// complete only when a read leaves a carriage return as the very last
// character received; everything received until then, earlier carriage
// returns included, belongs to that one line. A carriage return alone
// completes an empty line, which the wait does not count as a reply.
//
// A board that babbles without ever ending a line must not eat memory: the
// pending text is held to the newest `limit` characters, the oldest being
// dropped. Real replies are a few dozen characters at most, so a line that
// completes after such a drop is `limit` - 1 characters of noise and can
// never be mistaken for a real reply such as "OK".
class LineAssembler {
public:
    static constexpr qsizetype kDefaultLimit = 64 * 1024;

    explicit LineAssembler(qsizetype limit = kDefaultLimit) : limit_(limit < 1 ? 1 : limit) {}

    // Takes the bytes of one read (8-bit text). Returns the completed line,
    // without its carriage return, when the pending text now ends in one.
    std::optional<QString> feed(QByteArrayView bytes);

    // Received and not yet completed into a line (Rx_Buffer).
    const QString& buffer() const { return buffer_; }
    void clear() { buffer_.clear(); }

private:
    QString buffer_;
    qsizetype limit_;
};

}  // namespace zendrik
