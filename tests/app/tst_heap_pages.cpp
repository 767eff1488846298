#include <QFile>
#include <QtTest>

#include "app/heap_pages.h"

#include <cstdint>
#include <unistd.h>

namespace {

// Whether the kernel gives huge pages to a range that asks for them.
bool huge_pages_on_request()
{
    QFile f(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = f.readAll();
    return line.contains("[always]") || line.contains("[madvise]");
}

// The mapping of this process that holds an address, from /proc/self/smaps:
// its size in bytes and its flags ("rd wr mr mw me ac sd hg").
struct mapping {
    std::uintptr_t size = 0;
    QByteArrayList flags;
};

mapping mapping_of(const void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    QFile f(QStringLiteral("/proc/self/smaps"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    mapping found;
    bool inside = false;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const qsizetype dash = line.indexOf('-');
        const qsizetype space = line.indexOf(' ');
        if (dash > 0 && space > dash) {  // "start-end perms ...", in hex
            bool ok_start = false, ok_end = false;
            const auto start = line.left(dash).toULongLong(&ok_start, 16);
            const auto end = line.mid(dash + 1, space - dash - 1).toULongLong(&ok_end, 16);
            inside = ok_start && ok_end && start <= at && at < end;
            if (inside)
                found.size = end - start;
        } else if (inside && line.startsWith("VmFlags:")) {
            found.flags = line.mid(8).simplified().split(' ');
            return found;
        }
    }
    return {};
}

}  // namespace

class tst_heap_pages : public QObject {
    Q_OBJECT

private slots:
    // The heap's next 32 MiB ask for huge pages, so the blocks that start-up
    // allocates there are not faulted in 4 KiB at a time.
    void the_heap_asks_for_huge_pages()
    {
        if (!huge_pages_on_request())
            QSKIP("this kernel gives no huge pages on request");
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the address sanitizer keeps a heap of its own");
#endif
        reserve_heap_in_huge_pages();
        const char* end = static_cast<const char*>(sbrk(0));
        const mapping top = mapping_of(end - 1);
        QVERIFY2(top.flags.contains("hg"), top.flags.join(' ').constData());
        QVERIFY(top.size >= (std::uintptr_t{30} << 20));
    }
};

QTEST_GUILESS_MAIN(tst_heap_pages)
#include "tst_heap_pages.moc"
