/*
 * Reads a picked file into an upload payload and lays out multipart/form-data bodies.
 * readUploadFile checks the size before it hands an image to ImageDownscale, which in turn uses
 * mimeTypeForExtension and jpegFileName from here, so the two sources depend on each other.
 * Building a body is a separate step: the caller wraps values and bytes in MultipartPart, and the
 * boundary given to buildMultipartBody must be the one named in the request's Content-Type header.
 */
#include "videoservice/Multipart.h"

#include "client/APIError.h"
#include "videoservice/ImageDownscale.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUuid>

MultipartPart MultipartPart::field(QString name, QString value)
{
    MultipartPart part;
    part.kind = Kind::Field;
    part.name = std::move(name);
    part.value = std::move(value);
    return part;
}

MultipartPart MultipartPart::file(QString name, QString filename, QString mime, QByteArray data)
{
    MultipartPart part;
    part.kind = Kind::File;
    part.name = std::move(name);
    part.filename = std::move(filename);
    part.mime = std::move(mime);
    part.data = std::move(data);
    return part;
}

QString mimeTypeForExtension(const QString &ext)
{
    // Built once, on first use; C++ guards that initialization, so several workers may call this
    // at the same time.
    static const QHash<QString, QString> types{
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},  {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("png"), QStringLiteral("image/png")},   {QStringLiteral("heic"), QStringLiteral("image/heic")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")}, {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral("m4a"), QStringLiteral("audio/mp4")},   {QStringLiteral("wav"), QStringLiteral("audio/wav")},
        {QStringLiteral("caf"), QStringLiteral("audio/x-caf")},
    };
    return types.value(ext.toLower(), QStringLiteral("application/octet-stream"));
}

QString jpegFileName(const QString &name)
{
    // Only the last suffix goes: "trip.day1.png" gives "trip.day1.jpg", while ".png" has an empty
    // base and gives "image.jpg".
    QString base = QFileInfo(name).completeBaseName();
    if (base.isEmpty())
        base = QStringLiteral("image");
    return base + QStringLiteral(".jpg");
}

QString newMultipartBoundary()
{
    return QStringLiteral("TessaranDesktopBoundary") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QByteArray multipartHeaderText(const QString &text)
{
    // Encoded first, then replaced byte by byte: UTF-8 uses no ASCII byte inside a longer
    // character, so only real quotation marks and line breaks match.
    QByteArray out = text.toUtf8();
    out.replace('"', "%22");
    out.replace('\r', "%0D");
    out.replace('\n', "%0A");
    return out;
}

QByteArray buildMultipartBody(const QList<MultipartPart> &parts, const QString &boundary)
{
    const QByteArray crlf("\r\n");
    const QByteArray boundaryBytes = boundary.toUtf8();
    // An estimate for reserve alone: a UTF-16 unit takes at most three bytes in UTF-8, and 256
    // leaves room for a part's delimiter and headers. Longer headers only make the body grow
    // again.
    qsizetype size = 0;
    for (const MultipartPart &part : parts)
        size += part.data.size() + part.value.size() * 3 + 256;
    QByteArray body;
    body.reserve(size + boundaryBytes.size() + 8);
    for (const MultipartPart &part : parts) {
        body += "--" + boundaryBytes + crlf;
        body += "Content-Disposition: form-data; name=\"" + multipartHeaderText(part.name) + '"';
        if (part.kind == MultipartPart::Kind::Field) {
            body += crlf + crlf;
            body += part.value.toUtf8();
        } else {
            body += "; filename=\"" + multipartHeaderText(part.filename) + '"' + crlf;
            body += "Content-Type: " + multipartHeaderText(part.mime) + crlf + crlf;
            body += part.data;
        }
        // This CRLF belongs to the delimiter that follows, not to the content, so it is written
        // even after bytes that end in a newline.
        body += crlf;
    }
    body += "--" + boundaryBytes + "--" + crlf;
    return body;
}

UploadPayload readUploadFile(const QString &path, qint64 maxBytes, const QString &tooLargeMessage,
                             std::optional<std::pair<double, double>> bounds)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw APIError::business(1000, QStringLiteral("文件读取失败:") + name);
    // The extra byte tells a full file from one too large: with maxBytes 10, a file of 10 bytes
    // passes, and one of 5000 yields 11 and is refused below.
    const QByteArray data = file.read(std::max<qint64>(maxBytes, 0) + 1);
    // Checked before the empty test, because a failed read also returns no bytes and would be
    // reported as an empty file.
    if (file.error() != QFileDevice::NoError)
        throw APIError::business(1000, QStringLiteral("文件读取失败:") + name);
    if (data.isEmpty())
        throw APIError::business(1000, QStringLiteral("文件是空的:") + name);
    if (data.size() > maxBytes)
        throw APIError::business(1000, tooLargeMessage);
    if (bounds) {
        // A picture that cannot be decoded is not sent: what it is, is not known.
        bool refusedForSize = false;
        std::optional<ImageDownscale::Result> result =
            ImageDownscale::fitPickedImage(data, name, bounds->first, bounds->second, &refusedForSize);
        if (!result) {
            if (refusedForSize)
                throw APIError::business(1000, QStringLiteral("图片像素过多:") + name);
            throw APIError::business(1000, QStringLiteral("文件读取失败:") + name);
        }
        return {std::move(result->filename), std::move(result->mime), std::move(result->data)};
    }
    return {name, mimeTypeForExtension(QFileInfo(path).suffix()), data};
}
