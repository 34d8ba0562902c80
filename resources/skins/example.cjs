/*
 * Tamberlow example skin: a Qt style sheet.
 *
 * The program applies a skin from "x/o.cjs" in its program folder when that file
 * exists. To try this one, copy it there under that name; delete the copy to return
 * to the plain look. The window's controls keep their sizes and fonts, so this sheet
 * only changes colours, borders and corners. Rules may name a kind of control
 * (QPushButton) or one control by its name (#PushButton2).
 */

/* The main window */
Form1 {
    background-color: #eef3f6;
    color: #1f2d3a;
}

QToolTip {
    background-color: #1f2d3a;
    color: #f4f8fa;
    border: 1px solid #14202b;
    padding: 3px;
}

/* Buttons */
QPushButton {
    color: #ffffff;
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,
                                      stop: 0 #2aa6a0, stop: 1 #1f7f9c);
    border: 1px solid #17677f;
    border-radius: 5px;
    padding: 0 8px;
}

QPushButton:hover {
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,
                                      stop: 0 #35b8b1, stop: 1 #2690ae);
}

QPushButton:pressed {
    background-color: #1b6d86;
    border-color: #12546a;
}

QPushButton:focus {
    border: 1px solid #f0a03c;
}

QPushButton:disabled {
    color: #e3e9ed;
    background-color: #a9b8c2;
    border-color: #97a7b2;
}

/* The output-folder frame */
QGroupBox {
    background-color: #f8fbfc;
    border: 1px solid #c3d1da;
    border-radius: 6px;
    margin-top: 8px;
}

QGroupBox::title {
    subcontrol-origin: margin;
    subcontrol-position: top left;
    left: 10px;
    padding: 0 4px;
    color: #1f6f8a;
    background-color: #eef3f6;
}

QLineEdit {
    color: #1f2d3a;
    background-color: #ffffff;
    border: 1px solid #b5c4ce;
    border-radius: 4px;
    padding: 0 4px;
    selection-background-color: #2aa6a0;
    selection-color: #ffffff;
}

QLineEdit:focus {
    border-color: #2aa6a0;
}

/* The file list */
QTreeWidget {
    color: #1f2d3a;
    background-color: #ffffff;
    alternate-background-color: #f3f7f9;
    border: 1px solid #b5c4ce;
    selection-background-color: #cdeeed;
    selection-color: #10343f;
    outline: 0;
}

QTreeWidget::item {
    padding: 1px 2px;
}

QTreeWidget::item:hover {
    background-color: #e6f4f6;
}

QTreeWidget::item:selected {
    background-color: #cdeeed;
    color: #10343f;
}

QHeaderView::section {
    color: #ffffff;
    background-color: #2f5f7a;
    border: none;
    border-right: 1px solid #264f66;
    padding: 2px 6px;
}

QScrollBar:vertical, QScrollBar:horizontal {
    background: #eef3f6;
    border: none;
    margin: 0;
}

QScrollBar:vertical {
    width: 10px;
}

QScrollBar:horizontal {
    height: 10px;
}

QScrollBar::handle:vertical, QScrollBar::handle:horizontal {
    background: #9fb3c0;
    border-radius: 4px;
    margin: 1px;
}

QScrollBar::handle:vertical {
    min-height: 24px;
}

QScrollBar::handle:horizontal {
    min-width: 24px;
}

QScrollBar::handle:hover {
    background: #7f98a8;
}

QScrollBar::add-line, QScrollBar::sub-line {
    width: 0;
    height: 0;
}

QScrollBar::add-page, QScrollBar::sub-page {
    background: none;
}

/* The progress bar: the track, the filled part and the status text. */
QProgressBar {
    color: #10343f;
    background-color: #ffffff;
    border: 1px solid #b5c4ce;
    border-radius: 5px;
    text-align: center;
}

QProgressBar::chunk {
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,
                                      stop: 0 #9fe0dc, stop: 1 #6cc6c1);
    border-radius: 4px;
    margin: 1px;
}

/* Every control is addressed by its name as well: Form1, ListView1, Text1, Frame1,
   ProgressBar1, PushButton1 to PushButton4, PushButton6 and PushButton7. */

/* "Start Reducing" stands out from the other buttons. */
#PushButton2 {
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,
                                      stop: 0 #f0a03c, stop: 1 #d9822b);
    border-color: #b8691d;
}

#PushButton2:hover {
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,
                                      stop: 0 #f5b159, stop: 1 #e38f38);
}

#PushButton2:pressed {
    background-color: #c47422;
    border-color: #9c5a17;
}

#PushButton2:focus {
    border: 1px solid #1f6f8a;
}

/* "Clear List" is the one button that removes something. */
#PushButton6 {
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,
                                      stop: 0 #7f98a8, stop: 1 #5f7a8c);
    border-color: #4f6878;
}

#PushButton6:hover {
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,
                                      stop: 0 #8fa7b6, stop: 1 #6d8899);
}

#PushButton6:pressed {
    background-color: #566f80;
}
