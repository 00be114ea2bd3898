#include "console.h"

#include "system.h"

#include <cstdio>

void reportError(const std::string &message)
{
    std::fprintf(stderr, "bmphost: %s\n", message.c_str());
}

void reportWarning(const std::string &message)
{
    std::fprintf(stderr, "bmphost: warning: %s\n", message.c_str());
}

ProgressLine::ProgressLine(size_t total) : total_(total), visible_(standardErrorIsTerminal()) {}

ProgressLine::~ProgressLine()
{
    clear();
}

void ProgressLine::show(size_t done, const std::string &file)
{
    if (!visible_)
        return;
    std::string line("[");
    line.append(std::to_string(done)).append("/").append(std::to_string(total_)).append("] ").append(file);
    std::string padding(line.size() < drawnLength_ ? drawnLength_ - line.size() : 0, ' ');
    std::fprintf(stderr, "\r%s%s\r%s", line.c_str(), padding.c_str(), line.c_str());
    std::fflush(stderr);
    drawnLength_ = line.size();
}

void ProgressLine::clear()
{
    if (!visible_ || drawnLength_ == 0)
        return;
    std::fprintf(stderr, "\r%s\r", std::string(drawnLength_, ' ').c_str());
    std::fflush(stderr);
    drawnLength_ = 0;
}
