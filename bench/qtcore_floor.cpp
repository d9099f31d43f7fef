// The floor under the hook mode: a program that links Qt Core and does nothing else but read its input.
// What it costs beyond the C client is the price of loading Qt Core itself.
#include <QByteArray>

#include <unistd.h>

int main()
{
    QByteArray input;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(0, chunk, sizeof chunk)) > 0)
        input.append(chunk, n);
    return input.isEmpty() ? 1 : 0;
}
