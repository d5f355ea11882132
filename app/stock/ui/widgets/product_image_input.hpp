#pragma once

// The product picture tile of the item forms, and how those forms pick a
// picture file and prepare it: at most 5 MB, a longer side of at most 800
// pixels, JPEG at quality 80; bytes that do not decode are kept as read.

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QPushButton;

class ProductImageInput : public QWidget {
    Q_OBJECT
public:
    explicit ProductImageInput(QWidget* parent = nullptr);
    void setPicture(const std::optional<QByteArray>& bytes, const std::optional<QString>& name);
    QPushButton* removeButton() const { return m_remove; }
    /// The name label's text; empty without a picture.
    QString nameLabel() const;

signals:
    void pickRequested();
    void removeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage m_image;
    bool m_hasPicture = false;
    QString m_name;
    QPushButton* m_remove;
};

/// The picture a user picked: the prepared bytes and the file's name.
struct PickedImage {
    QByteArray bytes;
    QString fileName;
};

namespace product_image {

inline constexpr qint64 kMaxFileBytes = 5242880;

/// `_compressProductImage`: scaled to 800 on the longer side when larger,
/// nearest-neighbour, JPEG quality 80; the bytes as read when anything fails.
QByteArray _compressProductImage(const QByteArray& bytes);

/// `_pickProductImage`: the file dialog ("Images": png, jpg, jpeg, webp),
/// the size check and the preparation. Nothing when cancelled or refused
/// (the refusal shows its toast on `page`).
QCoro::Task<std::optional<PickedImage>> pick(QWidget* page);

/// Tests answer the dialog with a path (empty: cancelled).
void setDialogForTesting(std::function<QString()> dialog);

/// The file the person picks in an open-file dialog over `page`, empty when
/// none. The dialog is a child of the page without an event loop of its own:
/// a page that goes while it is open takes it along, and the pick ends empty.
QCoro::Task<QString> pickOpenFile(QWidget* page, QString title, QString folder, QString filter);

} // namespace product_image
