#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// One part of a multipart/form-data body: a text field, or a file with its
// file name and MIME type.
struct MultipartPart
{
    enum class Kind { Field, File };

    Kind kind = Kind::Field;
    QString name;
    QString value;    // Field
    QString filename; // File
    QString mime;     // File
    QByteArray data;  // File

    static MultipartPart field(QString name, QString value);
    static MultipartPart file(QString name, QString filename, QString mime, QByteArray data);

    bool operator==(const MultipartPart &) const = default;
};

// The file part of an upload as read from disk (and perhaps re-encoded).
struct UploadPayload
{
    QString filename;
    QString mime;
    QByteArray data;

    bool operator==(const UploadPayload &) const = default;
};

// MIME type by file extension, case-insensitive; "application/octet-stream"
// for anything unknown or empty.
QString mimeTypeForExtension(const QString &ext);

// The name of a re-encoded image: the name without its extension (or
// "image" when nothing remains) and ".jpg".
QString jpegFileName(const QString &name);

// "TessaranDesktopBoundary" and a fresh UUID in upper case.
QString newMultipartBoundary();

// A part name or file name as it goes between the quotation marks: '"', CR
// and LF become %22, %0D and %0A, so no name can end the header or add one.
QByteArray multipartHeaderText(const QString &text);

// The body: for each part "--boundary", its headers, an empty line, its value
// or bytes; then "--boundary--". Values and bytes are written unchanged; every
// line ends in CRLF.
QByteArray buildMultipartBody(const QList<MultipartPart> &parts, const QString &boundary);

// Reads a picked file for an upload. Synchronous (run it on a worker). Reads
// at most maxBytes + 1 bytes, so a huge file or a device fails with the size
// message without filling memory. Fails with APIError::business(1000, ...):
// "文件读取失败:" + name, "文件是空的:" + name, or tooLargeMessage. With
// bounds (width, height) an image is fitted into them by fitPickedImage; a
// picture it refuses for its size (its pixels, or the memory its decode would
// take) fails with "图片像素过多:" + name, any other file it cannot decode
// with "文件读取失败:" + name. Without
// bounds, the bytes go as they are with the MIME type of the extension.
UploadPayload readUploadFile(const QString &path, qint64 maxBytes, const QString &tooLargeMessage,
                             std::optional<std::pair<double, double>> bounds);
