// Laid out as .clang-format lays it out: the style check passes it.
#include <string>

namespace {
int lengthOf(const std::string &text)
{
    int length = 0;
    for (char c : text) {
        if (c != '\n') {
            ++length;
        }
    }
    return length;
}
} // namespace

int main(int argc, char **argv)
{
    return argc > 1 ? lengthOf(argv[1]) : 0;
}
