// What the commands tell the person running them, on standard error.
#ifndef BMPHOST_CONSOLE_H
#define BMPHOST_CONSOLE_H

#include <string>

// "bmphost: MESSAGE"
void reportError(const std::string &message);
// "bmphost: warning: MESSAGE"
void reportWarning(const std::string &message);

// One line redrawn in place while many files are converted, drawn only on a terminal.
class ProgressLine {
public:
    explicit ProgressLine(size_t total);
    ~ProgressLine();
    void show(size_t done, const std::string &file);
    // Clears the line so that a report can take its place.
    void clear();

private:
    size_t total_;
    bool visible_;
    size_t drawnLength_ = 0;
};

#endif
