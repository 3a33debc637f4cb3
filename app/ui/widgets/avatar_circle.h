#pragma once

#include "ui/images/avatar_images.h"

#include "ui/painters/cached_face.h"

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <optional>

namespace orbelin::ui {

// The round avatar: a disc in the person's colour pair with the initials, the photo over it
// when one loaded, and the online dot. With a tap action the touch area is at least 48.
class AvatarCircle : public QWidget {
    Q_OBJECT
public:
    AvatarCircle(long long seed, QString name, double diameter, QWidget* parent = nullptr);

    void setName(const QString& name);
    void setSeed(long long seed);
    void setOnline(bool online);
    void setDotBorderColor(std::optional<QColor> color);
    void setSemanticLabel(const QString& label);
    // A null image (not loaded, or failed) leaves the initials showing.
    void setImage(const QImage& image);
    void setTappable(bool tappable);

    double diameter() const { return diameter_; }
    QString initials() const;
    // The font the initials are drawn in at this diameter.
    static QFont initialsFont(double diameter);
    // Where the disc and the dot are drawn, in this widget's coordinates.
    QRectF circleRect() const;
    QRectF dotRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void paintFace(QPainter& painter) const;

    long long seed_;
    QString name_;
    QString initials_;  // of name_, made when it changes
    double diameter_;
    bool online_ = false;
    bool tappable_ = false;
    std::optional<QColor> dotBorder_;
    QImage image_;
    QWidget* circle_;
    QWidget* dot_;
    // What the disc, its initials or photo and the dot look like.
    struct Face {
        QColor background;
        QColor foreground;
        QString initials;
        qint64 image = 0;
        bool online = false;
        QColor dot;
        QColor dotBorder;
        double diameter = 0;
        friend bool operator==(const Face&, const Face&) = default;
    };
    CachedFace<Face> face_;
};

// The avatar screens use: the photo of an ImageRef from the avatar image source, asked for
// at the diameter × the device pixel ratio. Until it arrives (or when it does not), the
// initials show; a failed photo is asked for again at the next setImageRef.
class UserAvatar : public AvatarCircle {
    Q_OBJECT
public:
    UserAvatar(long long seed, QString name, double diameter, QWidget* parent = nullptr);
    ~UserAvatar() override;

    void setImageRef(std::optional<media::ImageRef> image, AvatarImageSource* source);

private:
    QCoro::Task<void> fetch(media::ImageRef image, AvatarImageSource* source, int target);

    std::optional<media::ImageRef> ref_;
    int generation_ = 0;
};

}  // namespace orbelin::ui
