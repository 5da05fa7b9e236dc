// The least a Qt 6 Widgets program does to show a window: one QMainWindow
// with an empty central widget, about the size of karvo's, that ends the
// program once it has painted.  bench/window.sh builds it and times it
// against karvo started with KARVO_QUIT_AFTER_PAINT=1.
//
//   qtminimal              the window alone
//   qtminimal --menu-bar   with a menu bar of one menu, File, as karvo has
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstring>

namespace {

class Area : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        if (!quitting) {
            quitting = true;
            // Queued, as karvo's: the picture reaches the screen first.
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
    }

private:
    bool quitting = false;
};

} // namespace

int main(int argc, char** argv)
{
    bool menuBar = argc > 1 && strcmp(argv[1], "--menu-bar") == 0;
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("qtminimal");
    if (menuBar) {
        QMenu* file = window.menuBar()->addMenu("&File");
        file->addAction("&Print...");
        QMenu* settings = file->addMenu("&Settings");
        settings->addAction("Line Numbers")->setCheckable(true);
        file->addAction("A&bout...");
    }
    window.setCentralWidget(new Area);
    window.setGeometry(200, 200, 175, 220);
    window.show();
    return app.exec();
}
