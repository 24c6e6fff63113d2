#include "link/line_assembler.h"

namespace zendrik {

std::optional<QString> LineAssembler::feed(QByteArrayView bytes)
{
    if (!bytes.isEmpty()) {
        // Only the newest `limit` characters can matter, so a read larger
        // than that is cut before it is ever converted.
        if (bytes.size() > limit_)
            bytes = bytes.last(limit_);
        buffer_ += QString::fromLatin1(bytes);
        if (buffer_.size() > limit_)
            buffer_.remove(0, buffer_.size() - limit_);
    }
    if (buffer_.isEmpty() || buffer_.back() != QLatin1Char('\r'))
        return std::nullopt;
    buffer_.chop(1);
    QString line = std::move(buffer_);
    buffer_ = QString();
    return line;
}

}  // namespace zendrik
