/*
 * Stands between a host window and its tree of controls. Window messages enter through
 * MessageHandler, become TEventUI events for the control under the pointer or with the focus, and
 * what the controls report goes out through SendNotify to the registered notifiers. Layout is
 * requested by a flag and done later, at the latest before painting. Focus, hover and click are
 * bare pointers into the tree, so ReapObjects has to be told before a control goes. The usual
 * order is Init, AttachDialog, SendWindowInit. Pictures are cached for the whole process and may
 * be decoded ahead on a worker thread.
 */
#include "dui/UIManager.h"

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QToolTip>
#include <QWidget>

#include <algorithm>
#include <condition_variable>
#include <cwchar>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "dui/UIContainer.h"
#include "dui/UIMenu.h"
#include "platform/win/Clock.h"
#include "platform/win/Files.h"
#include "platform/win/Paths.h"
#include "platform/win/Utf.h"

namespace {

// A static inside the function is built at first use, so it is ready even when other static
// objects ask for it during startup. The path is common to all managers; empty means that none was
// set.
CDuiString& resourcePath()
{
    static CDuiString s;
    return s;
}

// Managers that passed through Init, as bare pointers that are not owned. The destructor takes its
// own entry out, so a listed manager is a living one.
CStdPtrArray& managers()
{
    static CStdPtrArray a;
    return a;
}

// Pictures of all windows, under the keys made by ImageKey. An entry holding null records a file
// that could not be read. There is no lock, so only the UI thread may use it; the decoding thread
// hands its results over through ImagePrefetcher::Take.
std::unordered_map<std::wstring, std::unique_ptr<TImageInfo>>& imageCache()
{
    static std::unordered_map<std::wstring, std::unique_ptr<TImageInfo>> c;
    return c;
}

// Turns a\b into a/b/ and leaves an empty string empty. A lone slash in place of the empty string
// would turn "no folder" into the root folder.
std::wstring withSlash(std::wstring s)
{
    for (auto& ch : s)
        if (ch == L'\\')
            ch = L'/';
    if (!s.empty() && s.back() != L'/')
        s += L'/';
    return s;
}

// A callback for CControlUI::FindControl: null lets the walk go on, a control ends it and becomes
// the result. pData is the wanted name.
CControlUI* findByName(CControlUI* pThis, LPVOID pData)
{
    return pThis->NameRef() == static_cast<LPCTSTR>(pData) ? pThis : nullptr;
}

// Accepts the first control it is offered. The sifting is left to the UIFIND flags and the point
// that the callers pass along with it.
CControlUI* findByPoint(CControlUI* pThis, LPVOID)
{
    return pThis;
}

// Input of findByClass. With all set, the matches are collected there and index is ignored;
// otherwise index tells which match is wanted, counted from 0.
struct ClassFind {
    LPCTSTR cls;
    int index;
    CStdPtrArray* all;
};

CControlUI* findByClass(CControlUI* pThis, LPVOID pData)
{
    auto* f = static_cast<ClassFind*>(pData);
    if (std::wcscmp(pThis->GetClass(), f->cls) != 0)
        return nullptr;
    if (f->all) {
        f->all->Add(pThis);
        return nullptr;
    }
    // Counts down over the matches. With index 2 the first match leaves 1, the second leaves 0,
    // and the third finds 0 and is returned.
    if (f->index-- == 0)
        return pThis;
    return nullptr;
}

// Never answers with a control, so the walk runs to its end and the vector receives what it
// visits, in the order of the walk.
CControlUI* collectAll(CControlUI* pThis, LPVOID pData)
{
    static_cast<std::vector<CControlUI*>*>(pData)->push_back(pThis);
    return nullptr;
}

// The modifier keys as they are now, for events whose message does not carry them in wParam, such
// as key presses and changes of hover.
WORD keyState()
{
    WORD w = 0;
    Qt::KeyboardModifiers m = QGuiApplication::keyboardModifiers();
    if (m & Qt::ShiftModifier) w |= MK_SHIFT;
    if (m & Qt::ControlModifier) w |= MK_CONTROL;
    if (m & Qt::AltModifier) w |= MK_ALT;
    return w;
}

} // namespace

// hFont is the address of the QFont inside the same structure. The structure must therefore stay
// where it is: a copy would carry a handle that points into the original.
CPaintManagerUI::CPaintManagerUI()
{
    m_DefaultFontInfo.sFontName = L"";
    m_DefaultFontInfo.iSize = 12;
    m_DefaultFontInfo.font = QApplication::font();
    m_DefaultFontInfo.font.setPixelSize(12);
    m_DefaultFontInfo.hFont = &m_DefaultFontInfo.font;
}

// The alive flag is cleared first, because queued layout calls and running notification loops hold
// a copy of it and stop when they see false. The timers go while their list is still intact, and
// the controls only after that.
CPaintManagerUI::~CPaintManagerUI()
{
    *m_alive = false;
    RemoveAllTimers();
    m_asyncNotify.clear();
    CControlUI* root = m_pRoot;
    // The pointers into the tree are cleared before the tree is deleted, so that a control which
    // calls back during its destruction finds neither a root nor a focus.
    m_pRoot = nullptr;
    m_pFocus = m_pEventHover = m_pEventClick = m_pEventKey = nullptr;
    delete root;
    for (CControlUI* c : m_delayedCleanup)
        delete c;
    m_delayedCleanup.clear();
    int i = managers().Find(this);
    if (i >= 0)
        managers().Remove(i);
}

// Makes the manager known to GetPaintManager and ReloadSkin. Calling it again changes the window
// and the name but adds no second entry.
void CPaintManagerUI::Init(HWND hWnd, LPCTSTR pstrName)
{
    m_hWndPaint = hWnd;
    m_sName = pstrName;
    if (managers().Find(this) < 0)
        managers().Add(this);
}

HINSTANCE CPaintManagerUI::GetInstance() { return nullptr; }

CDuiString CPaintManagerUI::GetInstancePath()
{
    // Asked afresh: the program may move to its per-user copy after the first question.
    return CDuiString(withSlash(plenk::ProgramFolder()));
}

CDuiString CPaintManagerUI::GetCurrentPath() { return CDuiString(withSlash(plenk::CurrentDirectory())); }

CDuiString CPaintManagerUI::GetResourcePath() { return resourcePath(); }

void CPaintManagerUI::SetInstance(HINSTANCE) { GetInstancePath(); }

void CPaintManagerUI::SetCurrentPath(LPCTSTR pStrPath) { plenk::SetCurrentDirectory(pStrPath ? pStrPath : L""); }

// Null or an empty string clears the setting, after which ResolveResourcePath falls back to the
// program's folder.
void CPaintManagerUI::SetResourcePath(LPCTSTR pStrPath)
{
    resourcePath() = CDuiString(withSlash(pStrPath ? pStrPath : L""));
}

// One clearing of the shared cache serves all windows; each listed manager is then marked for an
// update, and its pictures are read again as they are drawn.
void CPaintManagerUI::ReloadSkin()
{
    RemoveAllImages();
    for (int i = 0; i < managers().GetSize(); ++i) {
        auto* pm = static_cast<CPaintManagerUI*>(managers().GetAt(i));
        pm->NeedUpdate();
    }
}

CPaintManagerUI* CPaintManagerUI::GetPaintManager(LPCTSTR pstrName)
{
    for (int i = 0; i < managers().GetSize(); ++i) {
        auto* pm = static_cast<CPaintManagerUI*>(managers().GetAt(i));
        if (pstrName && pm->m_sName == pstrName)
            return pm;
    }
    return nullptr;
}

CStdPtrArray* CPaintManagerUI::GetPaintManagers() { return &managers(); }

// Blocks until the application is told to quit. Closing the last window does not end it, as that
// automatism is switched off here, and a quit request left over from before is reset so that it
// does not affect the new loop.
void CPaintManagerUI::MessageLoop()
{
    if (!QCoreApplication::instance())
        return;
    QApplication::setQuitOnLastWindowClosed(false);
    plenk::ResetQuitRequest();
    QCoreApplication::exec();
}

// Returns the first family name in the file, ready for AddFont, or an empty string on failure. The
// id, which is -1 on failure, is what RemoveFontFile needs later.
CDuiString CPaintManagerUI::AddFontFile(LPCTSTR path, int* id)
{
    int fid = QFontDatabase::addApplicationFont(QString::fromStdString(plenk::NativePath(path ? path : L"")));
    if (id)
        *id = fid;
    if (fid < 0)
        return CDuiString();
    QStringList families = QFontDatabase::applicationFontFamilies(fid);
    return families.isEmpty() ? CDuiString() : CDuiString(families.first().toStdWString());
}

bool CPaintManagerUI::RemoveFontFile(int id) { return QFontDatabase::removeApplicationFont(id); }

// The pointer must come from new MenuCmd; with an object of another type the wrong destructor
// would run.
void CPaintManagerUI::DeletePtr(void* ptr) { delete static_cast<MenuCmd*>(ptr); }

// Without a host widget the initial size stands in, which lets a tree be laid out and rendered
// with no window behind it.
SIZE CPaintManagerUI::GetClientSize() const
{
    if (m_pHost)
        return SIZE{m_pHost->width(), m_pHost->height()};
    return m_szInitWindowSize;
}

void CPaintManagerUI::SetInitSize(int cx, int cy)
{
    m_szInitWindowSize = SIZE{cx, cy};
    // A window that is already showing keeps its size; the new value is then only stored.
    if (m_pHost && !m_pHost->isVisible())
        m_pHost->resize(cx, cy);
}

TFontInfo* CPaintManagerUI::GetDefaultFontInfo() { return &m_DefaultFontInfo; }

// Fills the QFont from the descriptive fields, starting from the application's font, which also
// supplies the family when no name is given. A size of 0 or less becomes 12 pixels because Qt
// rejects such sizes; iSize itself keeps what was set.
static void buildFont(TFontInfo& f)
{
    QFont font = QApplication::font();
    if (!f.sFontName.IsEmpty())
        font.setFamily(QString::fromStdWString(f.sFontName.str()));
    font.setPixelSize(f.iSize > 0 ? f.iSize : 12);
    font.setBold(f.bBold);
    font.setUnderline(f.bUnderline);
    font.setItalic(f.bItalic);
    f.font = font;
    f.hFont = &f.font;
    f.tmHeight = QFontMetrics(font).height();
}

void CPaintManagerUI::SetDefaultFont(LPCTSTR name, int nSize, bool bBold, bool bUnderline, bool bItalic)
{
    m_DefaultFontInfo.sFontName = name;
    m_DefaultFontInfo.iSize = nSize;
    m_DefaultFontInfo.bBold = bBold;
    m_DefaultFontInfo.bUnderline = bUnderline;
    m_DefaultFontInfo.bItalic = bItalic;
    buildFont(m_DefaultFontInfo);
}

// Returns a handle that points into the stored entry. Using an id again replaces the entry and
// frees the old one, so handles and TFontInfo pointers obtained for that id before must no longer
// be used.
HFONT CPaintManagerUI::AddFont(int id, LPCTSTR name, int nSize, bool bBold, bool bUnderline, bool bItalic)
{
    auto f = std::make_unique<TFontInfo>();
    f->sFontName = name;
    f->iSize = nSize;
    f->bBold = bBold;
    f->bUnderline = bUnderline;
    f->bItalic = bItalic;
    buildFont(*f);
    HFONT h = f->hFont;
    // A negative id keeps the font alive without a number. It can be used through the returned
    // handle, but the lookups by id, by description and by handle search m_fonts only.
    if (id < 0)
        m_extraFonts.push_back(std::move(f));
    else
        m_fonts[id] = std::move(f);
    return h;
}

HFONT CPaintManagerUI::GetFont(int id)
{
    auto it = m_fonts.find(id);
    return it == m_fonts.end() ? nullptr : it->second->hFont;
}

HFONT CPaintManagerUI::GetFont(LPCTSTR name, int nSize, bool bBold, bool bUnderline, bool bItalic)
{
    for (auto& [id, f] : m_fonts)
        if (f->sFontName == name && f->iSize == nSize && f->bBold == bBold && f->bUnderline == bUnderline && f->bItalic == bItalic)
            return f->hFont;
    return nullptr;
}

int CPaintManagerUI::GetFontIndex(HFONT hFont)
{
    for (auto& [id, f] : m_fonts)
        if (f->hFont == hFont)
            return id;
    return -1;
}

// Destroys the entry, and with it the font its handle points to, before the layout is asked to
// adapt.
bool CPaintManagerUI::RemoveFont(int id)
{
    bool found = m_fonts.erase(id) > 0;
    if (found)
        NeedUpdate();
    return found;
}

void CPaintManagerUI::RemoveAllFonts() { m_fonts.clear(); }

// Never null: an unknown id yields the default font, so callers can use the result unchecked.
TFontInfo* CPaintManagerUI::GetFontInfo(int id)
{
    auto it = m_fonts.find(id);
    return it == m_fonts.end() ? &m_DefaultFontInfo : it->second.get();
}

TFontInfo* CPaintManagerUI::GetFontInfo(HFONT hFont)
{
    for (auto& [id, f] : m_fonts)
        if (f->hFont == hFont)
            return f.get();
    return &m_DefaultFontInfo;
}

// For a caller that has edited the fields of a TFontInfo. The QFont is replaced in place, so
// handles given out before stay valid and show the new font.
void CPaintManagerUI::RebuildFont(TFontInfo* pFontInfo)
{
    if (!pFontInfo)
        return;
    buildFont(*pFontInfo);
    NeedUpdate();
}

// An unknown id rebuilds the default font, since that is what GetFontInfo returns for it.
void CPaintManagerUI::RebuildFont(int id) { RebuildFont(GetFontInfo(id)); }

const QFont& CPaintManagerUI::GetQFont(int id)
{
    auto it = m_fonts.find(id);
    return it == m_fonts.end() ? m_DefaultFontInfo.font : it->second->font;
}

// With the resource path set to /opt/skin/, img\a.png becomes /opt/skin/img/a.png. A name that
// starts with a slash counts as absolute and is not prefixed. The file is not checked for
// existence here.
CDuiString CPaintManagerUI::ResolveResourcePath(LPCTSTR name)
{
    std::wstring n = name ? name : L"";
    for (auto& ch : n)
        if (ch == L'\\')
            ch = L'/';
    if (n.empty())
        return CDuiString();
    if (n[0] == L'/')
        return CDuiString(n);
    std::wstring base = resourcePath().str();
    if (base.empty())
        base = GetInstancePath().str();
    return CDuiString(base + n);
}

const TImageInfo* CPaintManagerUI::GetImage(LPCTSTR bitmap) { return GetImageEx(bitmap); }

namespace {

// 16384 pixels: a picture of 200 by 100 is examined for packing, one of 100 by 100 is not. Small
// pictures would save too little to be worth the scan.
constexpr int kPackOpaqueFromPixels = 128 * 128;

// Every pixel of a premultiplied picture fully covers what is under it.
bool IsOpaque(const QImage& img)
{
    // Reads the scan lines as 32-bit pixels, so the picture has to be converted to a 32-bit format
    // beforehand. It stops at the first pixel that lets something through.
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(line[x]) != 255)
                return false;
    }
    return true;
}

} // namespace

namespace {

// Reads and prepares an image file as the paint code draws it; null when it cannot be read.
// Touches nothing shared, so any thread may call it.
std::unique_ptr<TImageInfo> DecodeImageFile(const std::string& file, DWORD mask)
{
    QImage img;
    if (plenk::IsRegularFile(file))
        img = CRenderEngine::ReadImageFile(QString::fromStdString(file));
    if (img.isNull())
        return nullptr;
    // In place where the formats allow it: a converted copy beside the decoded one would
    // double the peak of a window-sized background.
    img.convertTo(QImage::Format_ARGB32_Premultiplied);
    // Pixels of the mask colour become fully transparent. The alpha byte of the mask is ignored,
    // so 0xFFFF00FF and 0x00FF00FF clear the same pixels; a mask of 0 means that there is none.
    if (mask) {
        QRgb m = mask & 0x00FFFFFF;
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                if ((line[x] & 0x00FFFFFF) == m)
                    line[x] = 0;
        }
    }
    // Read before the repacking below, because RGB888 has no alpha channel and would give a
    // different answer.
    const bool alpha = img.hasAlphaChannel();
    // A large picture without a see-through pixel (a window or panel background) is kept in
    // three bytes a pixel instead of four; it draws the same.
    if (!mask && img.width() * img.height() >= kPackOpaqueFromPixels && IsOpaque(img))
        img.convertTo(QImage::Format_RGB888);
    auto info = std::make_unique<TImageInfo>();
    info->image = img;
    info->nX = img.width();
    info->nY = img.height();
    info->bAlpha = alpha;
    return info;
}

// Decodes the images a window is about to show on a thread of its own, while the UI thread
// builds and fills the window; the paint takes them from here instead of decoding them itself.
// The thread runs while there is work and ends when the queue is empty.
class ImagePrefetcher {
public:
    static ImagePrefetcher& Instance()
    {
        static ImagePrefetcher p;
        return p;
    }
    ~ImagePrefetcher() { Stop(); }

    // Queues an image for the thread. Only while an application object lives: the decoder
    // reads through Qt's image readers, so the thread is stopped and joined before that object
    // goes (a post routine of the application, which runs first in its teardown, on every way
    // out: a normal close, a stop signal's close, a test's application going at its end).
    void Queue(const std::wstring& key, const std::string& file, DWORD mask)
    {
        if (!QCoreApplication::instance())
            return;   // the caller decodes it itself when it is drawn
        std::thread finished;
        {
            std::lock_guard lock(m_lock);
            // A key already queued, being decoded or waiting to be taken is not entered twice;
            // emplace leaves the existing entry alone and reports it.
            if (!m_entries.emplace(key, Entry{file, mask, State::Queued, nullptr}).second)
                return;
            m_queue.push_back(key);
            if (m_running)
                return;
            m_running = true;
            // Assigning to a std::thread that is still joinable terminates the program, so the
            // previous worker is moved out first. It is joined after the lock is released.
            finished = std::move(m_worker);
            m_worker = std::thread([this] { Run(); });
            if (!m_stopAtTeardown) {
                m_stopAtTeardown = true;
                qAddPostRoutine(&ImagePrefetcher::StopAtTeardown);
            }
        }
        if (finished.joinable())
            finished.join();   // it left its loop already
    }

    // Drops what is queued and decoded, and waits for the thread to end (it finishes the
    // image it is reading). The next Queue starts a thread again.
    void Stop()
    {
        std::thread worker;
        {
            std::lock_guard lock(m_lock);
            m_queue.clear();
            // Emptying the queue makes Run leave its loop after the picture in hand. The join has
            // to happen outside the lock, since Run needs the lock to store that picture and
            // finish.
            worker = std::move(m_worker);
        }
        if (worker.joinable())
            worker.join();
        std::lock_guard lock(m_lock);
        m_entries.clear();
        m_done.notify_all();
    }

    // The image of key when it was queued: decoded by the thread (waiting while it decodes it
    // now), or null inside when it could not be read. Nothing when it was not queued, or not
    // begun: the caller decodes it itself, and the thread leaves it.
    std::optional<std::unique_ptr<TImageInfo>> Take(const std::wstring& key)
    {
        std::unique_lock lock(m_lock);
        auto it = m_entries.find(key);
        if (it == m_entries.end())
            return std::nullopt;
        // The UI thread wants the picture now, so waiting behind others in the queue would be
        // slower than decoding it. Erasing the entry makes Run pass over the key, which is still
        // in the queue.
        if (it->second.state == State::Queued) {
            m_entries.erase(it);
            return std::nullopt;
        }
        // The wait releases the lock, and the map may change meanwhile, so the entry is looked up
        // again at each wake-up instead of trusting the old iterator. A missing entry ends the
        // wait too: it was dropped by Forget or Stop.
        m_done.wait(lock, [&] {
            it = m_entries.find(key);
            return it == m_entries.end() || it->second.state == State::Done;
        });
        if (it == m_entries.end())
            return std::nullopt;
        // Ownership goes to the caller and the entry disappears, so a second Take of the same key
        // finds nothing. The UI thread puts the picture in its cache instead.
        std::unique_ptr<TImageInfo> info = std::move(it->second.info);
        m_entries.erase(it);
        return info;
    }

    // A skin reload: what was decoded for the old one is dropped.
    void Forget()
    {
        std::lock_guard lock(m_lock);
        m_queue.clear();
        // The entry being decoded stays, because a Take may be waiting on it; Run removes it when
        // the decoding ends.
        for (auto it = m_entries.begin(); it != m_entries.end();)
            it = it->second.state == State::Decoding ? std::next(it) : m_entries.erase(it);
        m_forgetDecoding = true;
    }

private:
    enum class State { Queued, Decoding, Done };
    struct Entry {
        std::string file;
        DWORD mask = 0;
        State state = State::Queued;
        std::unique_ptr<TImageInfo> info;
    };

    // The body of the worker. The lock is held except while a file is being decoded, so the UI
    // thread can queue and take pictures during the slow part.
    void Run()
    {
        std::unique_lock lock(m_lock);
        while (!m_queue.empty()) {
            const std::wstring key = m_queue.front();
            m_queue.pop_front();
            auto it = m_entries.find(key);
            if (it == m_entries.end() || it->second.state != State::Queued)
                continue;   // taken over by the paint
            it->second.state = State::Decoding;
            const std::string file = it->second.file;
            const DWORD mask = it->second.mask;
            // Reset under the same lock that marks the entry as decoding. A Forget that comes
            // later sets the flag again, and so concerns exactly this picture.
            m_forgetDecoding = false;
            lock.unlock();
            std::unique_ptr<TImageInfo> info = DecodeImageFile(file, mask);
            lock.lock();
            // Looked up afresh because the map was open to changes while the lock was released;
            // the entry may be gone, and the result is then simply discarded.
            it = m_entries.find(key);
            if (it != m_entries.end()) {
                if (m_forgetDecoding) {
                    m_entries.erase(it);
                } else {
                    it->second.info = std::move(info);
                    it->second.state = State::Done;
                }
            }
            m_done.notify_all();
        }
        // Set while the lock is still held, after the queue was seen empty. A Queue call therefore
        // either finds the worker still running and its key is picked up, or finds this false and
        // starts a new one.
        m_running = false;
    }

    static void StopAtTeardown()
    {
        ImagePrefetcher& p = Instance();
        p.Stop();
        std::lock_guard lock(p.m_lock);
        p.m_stopAtTeardown = false;   // a later application registers it again
    }

    // Guards all the fields below. What the worker decodes is passed on through m_entries and
    // nowhere else.
    std::mutex m_lock;
    std::condition_variable m_done;
    std::unordered_map<std::wstring, Entry> m_entries;
    std::deque<std::wstring> m_queue;
    std::thread m_worker;
    bool m_running = false;
    // Tells the worker that the picture in its hands belongs to a skin that has been dropped.
    bool m_forgetDecoding = false;
    bool m_stopAtTeardown = false;
};

// The key of an image in the cache: its path, with the mask colour when there is one.
std::wstring ImageKey(const CDuiString& path, DWORD mask)
{
    // The mask belongs to the key because the same file looks different with and without it. For
    // a.png and mask 0xFFFF00FF the key ends in a.png|ffff00ff.
    std::wstring key = path.str();
    if (mask)
        key += CDuiString::Formatted(L"|%08x", mask).str();
    return key;
}

} // namespace

// The result belongs to the cache and is valid until RemoveAllImages; callers must not keep it
// across a skin reload. The order is cache, then the prefetcher, then decoding on the spot, so a
// picture is available at the first paint whether or not it was queued.
const TImageInfo* CPaintManagerUI::GetImageEx(LPCTSTR bitmap, LPCTSTR, DWORD mask)
{
    if (!bitmap || !*bitmap)
        return nullptr;
    const CDuiString path = ResolveResourcePath(bitmap);
    const std::wstring key = ImageKey(path, mask);
    auto& cache = imageCache();
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second ? it->second.get() : nullptr;
    std::optional<std::unique_ptr<TImageInfo>> prefetched = ImagePrefetcher::Instance().Take(key);
    // A filled optional that holds null means the thread tried and failed, so the file is not read
    // a second time. Only an empty optional leads to decoding here.
    std::unique_ptr<TImageInfo> info = prefetched ? std::move(*prefetched) : DecodeImageFile(plenk::ToUtf8(path.str()), mask);
    // A missing one is remembered as missing until the skin reloads.
    const TImageInfo* result = info.get();
    cache[key] = std::move(info);
    return result;
}

void CPaintManagerUI::NoteControlImage(CControlUI* pControl, LPCTSTR image)
{
    // Only while the window is built: rows made later (a list filled again and again) draw
    // at once, and their notes would pile up.
    if (m_bFirstLayout && pControl && image && *image)
        m_notedImages[pControl].push_back(CDuiString(image));
}

void CPaintManagerUI::PrefetchShownImages()
{
    // The notes are taken out whatever happens next, so they are used once and do not outlive the
    // controls that serve as their keys.
    auto noted = std::move(m_notedImages);
    m_notedImages.clear();
    if (noted.empty() || !m_pRoot)
        return;
    // Only controls of the live tree are looked at (one noted may have gone with a skipped
    // element), and only the shown ones: a hidden page's images wait until it shows.
    std::vector<CControlUI*> pending{m_pRoot};
    while (!pending.empty()) {
        CControlUI* c = pending.back();
        pending.pop_back();
        // Skips the whole branch, not just this control, because its children are never pushed.
        if (!c->IsVisible())
            continue;
        if (auto found = noted.find(c); found != noted.end())
            for (const CDuiString& image : found->second)
                PrefetchImage(image);
        // Pushed from last to first so that the first child is popped first. The pictures are then
        // queued in tree order.
        if (auto* container = static_cast<IContainerUI*>(c->GetInterface(L"IContainer")))
            for (int i = container->GetCount() - 1; i >= 0; --i)
                if (CControlUI* child = container->GetItemAt(i))
                    pending.push_back(child);
    }
}

// Takes a full image description, not just a file name. File and mask have to be resolved exactly
// as GetImageEx does it: with a different key the paint would not find the decoded picture and
// would decode it again.
void CPaintManagerUI::PrefetchImage(LPCTSTR image)
{
    TDrawInfo info;
    if (!image || !info.Parse(image))
        return;
    const CDuiString path = ResolveResourcePath(info.sFile);
    const std::wstring key = ImageKey(path, info.dwMask);
    // count also finds entries that hold null, so a file known to be unreadable is not tried
    // again.
    if (imageCache().count(key) == 0)
        ImagePrefetcher::Instance().Queue(key, plenk::ToUtf8(path.str()), info.dwMask);
}

// Frees the pictures that GetImage has handed out, in all windows. The prefetcher is emptied too,
// or a picture of the old skin would come back into the new cache.
void CPaintManagerUI::RemoveAllImages()
{
    imageCache().clear();
    ImagePrefetcher::Instance().Forget();
}

void CPaintManagerUI::AddDefaultAttributeList(LPCTSTR pStrControlName, LPCTSTR pStrControlAttrList)
{
    m_defaultAttrs[CDuiString(pStrControlName)] = CDuiString(pStrControlAttrList);
}

// The returned text belongs to the stored entry; setting or removing the list for that name makes
// the pointer invalid. Null means that there is no list.
LPCTSTR CPaintManagerUI::GetDefaultAttributeList(LPCTSTR pStrControlName) const
{
    auto it = m_defaultAttrs.find(CDuiString(pStrControlName));
    return it == m_defaultAttrs.end() ? nullptr : it->second.GetData();
}

bool CPaintManagerUI::RemoveDefaultAttributeList(LPCTSTR pStrControlName)
{
    return m_defaultAttrs.erase(CDuiString(pStrControlName)) > 0;
}

void CPaintManagerUI::RemoveAllDefaultAttributeList() { m_defaultAttrs.clear(); }

// Takes over ownership of the new root. The focus is withdrawn while the old tree is still in
// place, so its focused control hears of the loss as usual.
bool CPaintManagerUI::AttachDialog(CControlUI* pControl)
{
    SetFocus(nullptr);
    m_pEventKey = m_pEventHover = m_pEventClick = nullptr;
    if (m_pRoot && m_pRoot != pControl) {
        CControlUI* old = m_pRoot;
        m_pRoot = nullptr;
        // The old tree is not deleted at once: this call may come from an event handler of one of
        // its controls, which still has to return.
        AddDelayedCleanup(old);
    }
    m_pRoot = pControl;
    m_bUpdateNeeded = true;
    // Opens the phase of building the window: image notes are accepted and SendWindowInit will run
    // once, until that method ends it.
    m_bFirstLayout = true;
    return InitControls(pControl);
}

// Connects a subtree to this manager. Without an explicit parent the control keeps the one it
// already has.
bool CPaintManagerUI::InitControls(CControlUI* pControl, CControlUI* pParent)
{
    if (!pControl)
        return false;
    pControl->SetManager(this, pParent ? pParent : pControl->GetParent(), true);
    return true;
}

// Removes what the manager remembers about a control that is leaving. It compares this one
// pointer, so the children of a container are not covered by a call for the container. A pointer
// left behind would receive the next event after its control is gone.
void CPaintManagerUI::ReapObjects(CControlUI* pControl)
{
    if (!pControl)
        return;
    if (pControl == m_pEventKey) m_pEventKey = nullptr;
    if (pControl == m_pEventHover) m_pEventHover = nullptr;
    if (pControl == m_pEventClick) {
        m_pEventClick = nullptr;
        m_bMouseCapture = false;
    }
    if (pControl == m_pFocus) m_pFocus = nullptr;
    if (pControl == m_pRoot) m_pRoot = nullptr;
    KillTimer(pControl);
    for (auto& [name, group] : m_optionGroups) {
        int i = group.Find(pControl);
        if (i >= 0)
            group.Remove(i);
    }
    m_postPaint.erase(std::remove(m_postPaint.begin(), m_postPaint.end(), pControl), m_postPaint.end());
    // The entries are blanked, not erased; DispatchAsyncNotify passes over those with an empty
    // type.
    for (auto& n : m_asyncNotify)
        if (n.pSender == pControl)
            n.sType = L""; // dropped: its sender is gone
}

bool CPaintManagerUI::AddOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl)
{
    CStdPtrArray& group = m_optionGroups[CDuiString(pStrGroupName)];
    if (group.Find(pControl) >= 0)
        return false;
    group.Add(pControl);
    return true;
}

// A group whose last member has left stays in the map but is reported as null, so a result that is
// not null has at least one member.
CStdPtrArray* CPaintManagerUI::GetOptionGroup(LPCTSTR pStrGroupName)
{
    auto it = m_optionGroups.find(CDuiString(pStrGroupName));
    if (it == m_optionGroups.end() || it->second.IsEmpty())
        return nullptr;
    return &it->second;
}

void CPaintManagerUI::RemoveOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl)
{
    auto it = m_optionGroups.find(CDuiString(pStrGroupName));
    if (it == m_optionGroups.end())
        return;
    int i = it->second.Find(pControl);
    if (i >= 0)
        it->second.Remove(i);
}

void CPaintManagerUI::RemoveAllOptionGroups() { m_optionGroups.clear(); }

// Tells the old control first, then the new one. If the new one is hidden, disabled or belongs to
// another manager, the old one has still lost the focus and nobody holds it. Passing null just
// clears it.
void CPaintManagerUI::SetFocus(CControlUI* pControl, bool)
{
    if (pControl == m_pFocus)
        return;
    if (m_pFocus) {
        TEventUI event;
        event.Type = UIEVENT_KILLFOCUS;
        // The control losing the focus learns here which one is to get it; null when there is
        // none.
        event.pSender = pControl;
        event.dwTimestamp = GetTickCount();
        CControlUI* old = m_pFocus;
        // Cleared before the event, so a handler that asks for the focus does not find the control
        // that is just losing it.
        m_pFocus = nullptr;
        old->Event(event);
        SendNotify(old, DUI_MSGTYPE_KILLFOCUS);
    }
    if (pControl && pControl->GetManager() == this && pControl->IsVisible() && pControl->IsEnabled()) {
        m_pFocus = pControl;
        TEventUI event;
        event.Type = UIEVENT_SETFOCUS;
        event.pSender = pControl;
        event.dwTimestamp = GetTickCount();
        m_pFocus->Event(event);
        // The handler may have moved the focus on or removed the control; the notification is sent
        // only if it still has the focus.
        if (m_pFocus == pControl)
            SendNotify(pControl, DUI_MSGTYPE_SETFOCUS);
    }
}

bool CPaintManagerUI::SetNextTabControl(bool bForward)
{
    std::vector<CControlUI*> all = GetAllControls();
    std::vector<CControlUI*> stops;
    for (CControlUI* c : all)
        if ((c->GetControlFlags() & UIFLAG_TABSTOP) && c->IsVisible() && c->IsEnabled())
            stops.push_back(c);
    if (stops.empty())
        return false;
    // Wraps around at both ends. With three stops, forward from index 2 gives (2 + 1) % 3 = 0, and
    // backward from 0 gives (0 + 3 - 1) % 3 = 2; adding the size keeps the unsigned number from
    // falling below zero. When the focus is on no stop, the search starts at the first or last
    // one.
    auto it = std::find(stops.begin(), stops.end(), m_pFocus);
    size_t idx;
    if (it == stops.end())
        idx = bForward ? 0 : stops.size() - 1;
    else
        idx = bForward ? (it - stops.begin() + 1) % stops.size() : (it - stops.begin() + stops.size() - 1) % stops.size();
    SetFocus(stops[idx]);
    return true;
}

// Timer numbers are private to a control, so two controls may both use 1. Each pair of control and
// number gets a window timer id of its own, and WM_TIMER translates it back.
bool CPaintManagerUI::SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse)
{
    if (!pControl || !m_hWndPaint)
        return false;
    // A pair that is already running keeps its window id and only gets the new interval, so
    // repeated calls do not pile up timers.
    for (auto& t : m_timers) {
        if (t.pSender == pControl && t.nLocalID == nTimerID) {
            ::SetTimer(m_hWndPaint, t.uWinTimer, uElapse);
            return true;
        }
    }
    UINT_PTR id = m_nextTimerId++;
    if (!::SetTimer(m_hWndPaint, id, uElapse))
        return false;
    m_timers.push_back(TimerInfo{pControl, nTimerID, id});
    return true;
}

bool CPaintManagerUI::KillTimer(CControlUI* pControl, UINT nTimerID)
{
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->pSender == pControl && it->nLocalID == nTimerID) {
            if (m_hWndPaint)
                ::KillTimer(m_hWndPaint, it->uWinTimer);
            m_timers.erase(it);
            return true;
        }
    }
    return false;
}

// Stops all timers of one control. ReapObjects depends on it: a tick that still had an entry would
// be sent to a control that is gone.
void CPaintManagerUI::KillTimer(CControlUI* pControl)
{
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->pSender == pControl) {
            if (m_hWndPaint)
                ::KillTimer(m_hWndPaint, it->uWinTimer);
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
}

void CPaintManagerUI::RemoveAllTimers()
{
    // The window may have been destroyed before the manager, hence the check; the list is emptied
    // in either case.
    for (auto& t : m_timers)
        if (m_hWndPaint && IsWindow(m_hWndPaint))
            ::KillTimer(m_hWndPaint, t.uWinTimer);
    m_timers.clear();
}

void CPaintManagerUI::SetCapture()
{
    // the widget keeps the mouse from a press to its release by itself
    m_bMouseCapture = true;
}

void CPaintManagerUI::ReleaseCapture()
{
    m_bMouseCapture = false;
}

bool CPaintManagerUI::AddNotifier(INotifyUI* p)
{
    if (std::find(m_notifiers.begin(), m_notifiers.end(), p) != m_notifiers.end())
        return false;
    m_notifiers.push_back(p);
    return true;
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* p)
{
    auto it = std::find(m_notifiers.begin(), m_notifiers.end(), p);
    if (it == m_notifiers.end())
        return false;
    *it = nullptr; // removed while notifying is safe: compacted later
    m_notifiers.erase(std::remove(m_notifiers.begin(), m_notifiers.end(), nullptr), m_notifiers.end());
    return true;
}

// Delivers to the sender's own OnNotify first and then to the notifiers in the order they were
// added. An asynchronous one is queued and delivered when the posted message arrives. Without a
// valid window it is delivered at once even when bAsync is set, as no message could bring it back.
void CPaintManagerUI::SendNotify(TNotifyUI& Msg, bool bAsync)
{
    Msg.ptMouse = m_ptLastMousePos;
    // Filled only when empty, so a queued notification keeps the time of its queuing. The mouse
    // position, in contrast, is set anew at delivery.
    if (!Msg.dwTimestamp)
        Msg.dwTimestamp = GetTickCount();
    if (bAsync && m_hWndPaint && IsWindow(m_hWndPaint)) {
        m_asyncNotify.push_back(Msg);
        ::PostMessageW(m_hWndPaint, WM_DUI_ASYNCNOTIFY, 0, 0);
        return;
    }
    // A handler may close the window and delete this manager. The copy of the shared flag outlives
    // it, so the loop can find out without touching a member.
    std::shared_ptr<bool> alive = m_alive;
    if (Msg.pSender && Msg.pSender->OnNotify)
        Msg.pSender->OnNotify(Msg);
    std::vector<INotifyUI*> list = m_notifiers; // a notifier may add or remove others
    for (INotifyUI* n : list) {
        if (!*alive)
            return;
        // The loop runs over a copy, so one that an earlier handler removed is still in it and
        // must be left out; it may no longer exist. One added meanwhile hears only the next
        // notification.
        if (std::find(m_notifiers.begin(), m_notifiers.end(), n) == m_notifiers.end())
            continue;
        n->Notify(Msg);
    }
}

void CPaintManagerUI::SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam, LPARAM lParam, bool bAsync)
{
    TNotifyUI Msg;
    Msg.pSender = pControl;
    Msg.sType = pstrMessage;
    Msg.wParam = wParam;
    Msg.lParam = lParam;
    SendNotify(Msg, bAsync);
}

// Empties the whole queue at the first posted message, including what handlers add while it runs.
// The messages posted for the other entries then find nothing to do.
void CPaintManagerUI::DispatchAsyncNotify()
{
    std::shared_ptr<bool> alive = m_alive;
    while (*alive && !m_asyncNotify.empty()) {
        // Copied and taken off before it is sent, so that a nested call of this method from a
        // handler goes on with the next entry and does not send this one twice.
        TNotifyUI msg = m_asyncNotify.front();
        m_asyncNotify.pop_front();
        if (msg.sType.IsEmpty())
            continue;
        SendNotify(msg, false);
    }
}

bool CPaintManagerUI::AddPreMessageFilter(IMessageFilterUI* p)
{
    if (std::find(m_preFilters.begin(), m_preFilters.end(), p) != m_preFilters.end())
        return false;
    m_preFilters.push_back(p);
    return true;
}

bool CPaintManagerUI::RemovePreMessageFilter(IMessageFilterUI* p)
{
    auto it = std::find(m_preFilters.begin(), m_preFilters.end(), p);
    if (it == m_preFilters.end())
        return false;
    m_preFilters.erase(it);
    return true;
}

bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* p)
{
    if (std::find(m_filters.begin(), m_filters.end(), p) != m_filters.end())
        return false;
    m_filters.push_back(p);
    return true;
}

bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* p)
{
    auto it = std::find(m_filters.begin(), m_filters.end(), p);
    if (it == m_filters.end())
        return false;
    m_filters.erase(it);
    return true;
}

// Registers a control for a second pass that PaintTree makes after the whole tree is drawn, so
// what it draws there lies on top. The order of registration is the order of drawing.
bool CPaintManagerUI::AddPostPaint(CControlUI* pControl)
{
    if (std::find(m_postPaint.begin(), m_postPaint.end(), pControl) != m_postPaint.end())
        return false;
    m_postPaint.push_back(pControl);
    return true;
}

bool CPaintManagerUI::RemovePostPaint(CControlUI* pControl)
{
    auto it = std::find(m_postPaint.begin(), m_postPaint.end(), pControl);
    if (it == m_postPaint.end())
        return false;
    m_postPaint.erase(it);
    return true;
}

// Takes ownership of a control that cannot be deleted yet because its own code may still be
// running. It is detached from focus, timers and parent right away and deleted when the posted
// message arrives, or by the destructor if there is no window.
void CPaintManagerUI::AddDelayedCleanup(CControlUI* pControl)
{
    if (!pControl)
        return;
    ReapObjects(pControl);
    pControl->SetManager(this, nullptr, false);
    m_delayedCleanup.push_back(pControl);
    if (m_hWndPaint && IsWindow(m_hWndPaint))
        ::PostMessageW(m_hWndPaint, WM_DUI_DELAYEDCLEANUP, 0, 0);
}

void CPaintManagerUI::ProcessDelayedCleanup()
{
    std::vector<CControlUI*> list;
    // Swapped out first, so that a control handed in by a destructor during the loop lands in a
    // fresh list and not in the one being walked.
    list.swap(m_delayedCleanup);
    for (CControlUI* c : list)
        delete c;
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const
{
    if (!m_pRoot)
        return nullptr;
    // The control that takes the mouse at pt: a hidden or disabled one takes no click, so the
    // point goes to what holds it.
    return m_pRoot->FindControl(findByPoint, &pt, UIFIND_VISIBLE | UIFIND_ENABLED | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

// Take generation 7 as new: the first lookup walks the tree and notes 7, the second builds the
// table, the third reads straight from it. TreeGeneration is shared by all windows, so a change in
// another one also sends this lookup back to a walk. A change that left the counter as it was
// would go unnoticed.
CControlUI* CPaintManagerUI::FindControl(LPCTSTR pstrName) const
{
    if (!m_pRoot || !pstrName)
        return nullptr;
    if (m_nameIndexGeneration != CControlUI::TreeGeneration() || m_nameIndexRoot != m_pRoot) {
        // The tree changed since the table was built. A lookup right after a change walks the
        // tree (code that changes the tree and looks up by turns would rebuild the table every
        // time); a second lookup of the same tree builds the table, with the same walk, every
        // control seen: the first of a name is the one a search would find.
        if (m_nameWalkGeneration != CControlUI::TreeGeneration() || m_nameIndexRoot != m_pRoot) {
            m_nameWalkGeneration = CControlUI::TreeGeneration();
            // Marks the table as valid for no generation, so that one built for a former root
            // cannot be used after the root has changed.
            m_nameIndexGeneration = ~0ULL;
            m_nameIndexRoot = m_pRoot;
            return m_pRoot->FindControl(findByName, const_cast<LPTSTR>(pstrName), UIFIND_ALL);
        }
        m_nameIndex.clear();
        std::vector<CControlUI*> all;
        m_pRoot->FindControl(collectAll, &all, UIFIND_ALL);
        // emplace keeps the entry that is there already, so of several controls with one name the
        // first in the walk wins, as in a direct search.
        for (CControlUI* c : all)
            m_nameIndex.emplace(c->NameRef(), c);
        m_nameIndexGeneration = CControlUI::TreeGeneration();
    }
    const auto it = m_nameIndex.find(std::wstring_view(pstrName));
    return it == m_nameIndex.end() ? nullptr : it->second;
}

// Unlike FindControl for a point, this finds disabled controls too. A null parent stands for the
// whole tree.
CControlUI* CPaintManagerUI::FindSubControlByPoint(CControlUI* pParent, POINT pt) const
{
    if (!pParent)
        pParent = m_pRoot;
    if (!pParent)
        return nullptr;
    return pParent->FindControl(findByPoint, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const
{
    if (!pParent)
        pParent = m_pRoot;
    if (!pParent || !pstrName)
        return nullptr;
    return pParent->FindControl(findByName, const_cast<LPTSTR>(pstrName), UIFIND_ALL);
}

CControlUI* CPaintManagerUI::FindSubControlByClass(CControlUI* pParent, LPCTSTR pstrClass, int iIndex)
{
    if (!pParent)
        pParent = m_pRoot;
    if (!pParent)
        return nullptr;
    ClassFind f{pstrClass, iIndex, nullptr};
    return pParent->FindControl(findByClass, &f, UIFIND_ALL);
}

// Returns one static array that the next call, from any manager, empties and fills again. Copy
// what is needed before calling again, and do not delete it.
CStdPtrArray* CPaintManagerUI::FindSubControlsByClass(CControlUI* pParent, LPCTSTR pstrClass)
{
    static CStdPtrArray found;
    found.Empty();
    if (!pParent)
        pParent = m_pRoot;
    if (!pParent)
        return &found;
    ClassFind f{pstrClass, 0, &found};
    pParent->FindControl(findByClass, &f, UIFIND_ALL);
    return &found;
}

std::vector<CControlUI*> CPaintManagerUI::GetAllControls() const
{
    std::vector<CControlUI*> all;
    if (m_pRoot)
        m_pRoot->FindControl(collectAll, &all, UIFIND_ALL | UIFIND_ME_FIRST);
    return all;
}

void CPaintManagerUI::Invalidate()
{
    if (m_pHost)
        m_pHost->update();
}

void CPaintManagerUI::Invalidate(RECT& rcItem)
{
    if (m_pHost)
        m_pHost->update(QRect(rcItem.left, rcItem.top, rcItem.right - rcItem.left, rcItem.bottom - rcItem.top));
}

// Any number of requests before the next turn of the event loop lead to a single layout. Without a
// host the flag alone is set, and the next Paint or SendWindowInit does the work.
void CPaintManagerUI::NeedLayout()
{
    m_bUpdateNeeded = true;
    if (!m_pHost || m_bLayoutPosted)
        return;
    // Posted ahead of the repaint that the changes asked for (Qt posts those at low priority),
    // so the layout's own invalidations join the same repaint.
    m_bLayoutPosted = true;
    std::shared_ptr<bool> alive = m_alive;
    QMetaObject::invokeMethod(
        m_pHost,
        [this, alive] {
            if (!*alive)
                return;
            // Cleared before the layout runs, so a request made during it posts another round and
            // is not swallowed.
            m_bLayoutPosted = false;
            UpdateLayout();
        },
        Qt::QueuedConnection);
}

// Does nothing when no change was requested and the root already has the client size, so it is
// cheap to call before each paint.
void CPaintManagerUI::UpdateLayout()
{
    if (!m_pRoot)
        return;
    SIZE sz = GetClientSize();
    RECT rc{0, 0, sz.cx, sz.cy};
    if (m_bUpdateNeeded || m_pRoot->IsUpdateNeeded() || CDuiRect(m_pRoot->GetPos()).GetWidth() != sz.cx ||
        CDuiRect(m_pRoot->GetPos()).GetHeight() != sz.cy) {
        // Reset before SetPos, so that a request raised while the controls are being placed stays
        // recorded.
        m_bUpdateNeeded = false;
        m_pRoot->SetPos(rc, false);
    }
}

// With rounded corners the tree may be painted up to five times for one repaint: once for the
// middle and once for each corner box reached. The paint code of controls must therefore not count
// on running once per repaint.
void CPaintManagerUI::Paint(HDC hDC, const RECT& rcPaint)
{
    if (!m_pRoot)
        return;
    UpdateLayout();
    const SIZE sz = GetClientSize();
    if (m_szRoundCorner.cx <= 0 || m_szRoundCorner.cy <= 0 || sz.cx <= 0 || sz.cy <= 0) {
        PaintTree(hDC, rcPaint);
        return;
    }
    // Rounded corners: the corner boxes of the window are painted into pictures that then fill
    // a rounded rectangle (the corner ellipse is roundcorner wide and high), so the corners stay
    // transparent. What lies clear of the four corner boxes is painted as it is: the rounded
    // outline does not touch it.
    const LONG rx = (m_szRoundCorner.cx + 1) / 2;
    // Rounded up so that the box covers its part of the curve: a corner 15 high has a radius of
    // 7.5 and gets a box of 8, and one 16 high gets 8 as well.
    const LONG ry = (m_szRoundCorner.cy + 1) / 2;
    const QRect dirty = QRect(rcPaint.left, rcPaint.top, rcPaint.right - rcPaint.left, rcPaint.bottom - rcPaint.top)
                            .intersected(QRect(0, 0, sz.cx, sz.cy));
    if (dirty.isEmpty())
        return;
    // The part away from the four corner boxes (all of it, when the paint reaches none) is
    // painted as it is.
    const QRect corners[] = {QRect(0, 0, rx, ry), QRect(sz.cx - rx, 0, rx, ry), QRect(0, sz.cy - ry, rx, ry),
                             QRect(sz.cx - rx, sz.cy - ry, rx, ry)};
    QRegion middle(dirty);
    for (const QRect& corner : corners)
        middle -= corner;
    if (!middle.isEmpty()) {
        hDC->save();
        hDC->setClipRegion(middle);
        // Source mode writes the transparent pixels themselves, which clears what was there; in
        // the normal mode filling with transparent would change nothing. The mode is set back
        // before the controls draw.
        hDC->setCompositionMode(QPainter::CompositionMode_Source);
        hDC->fillRect(dirty, Qt::transparent);
        hDC->setCompositionMode(QPainter::CompositionMode_SourceOver);
        PaintTree(hDC, rcPaint);
        hDC->restore();
    }
    // Each corner box the paint reaches: painted into a picture of its own that then fills the
    // rounded outline there (the picture of a box is small, where one of the whole window would
    // be allocated, cleared and copied at every full paint).
    for (const QRect& corner : corners) {
        const QRect part = corner.intersected(dirty);
        if (part.isEmpty())
            continue;
        QImage picture(part.size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        {
            // The inner block ends the painter before the picture is used as a brush; until then
            // the drawing is not complete.
            QPainter p(&picture);
            // The controls draw in window coordinates, so the origin is shifted to let this part
            // of the window land at 0,0 of the small picture. The brush is moved back by the same
            // distance below.
            p.translate(-part.topLeft());
            PaintTree(&p, RECT{part.left(), part.top(), part.left() + part.width(), part.top() + part.height()});
        }
        QBrush brush(picture);
        brush.setTransform(QTransform::fromTranslate(part.left(), part.top()));
        hDC->save();
        hDC->setClipRect(part);
        hDC->setRenderHint(QPainter::Antialiasing);
        hDC->setPen(Qt::NoPen);
        hDC->setBrush(brush);
        hDC->setCompositionMode(QPainter::CompositionMode_Source);
        hDC->fillRect(part, Qt::transparent);
        hDC->setCompositionMode(QPainter::CompositionMode_SourceOver);
        // The outline is that of the whole window, but the clip lets only this corner through. The
        // curve thus meets the straight edges of the middle exactly, with a smoothed rim.
        hDC->drawRoundedRect(QRectF(0, 0, sz.cx, sz.cy), m_szRoundCorner.cx / 2.0, m_szRoundCorner.cy / 2.0);
        hDC->restore();
    }
}

// Needs a root; Paint checks that. The second pass runs over a copy because a control may register
// or remove itself while it draws.
void CPaintManagerUI::PaintTree(HDC hDC, const RECT& rcPaint)
{
    m_pRoot->Paint(hDC, rcPaint, nullptr);
    for (CControlUI* c : std::vector<CControlUI*>(m_postPaint))
        c->DoPostPaint(hDC, rcPaint);
}

// Goes through the same Paint as the screen, rounded corners included. The picture is at least 1
// by 1, as a painter cannot be opened on an empty one.
QImage CPaintManagerUI::RenderToImage()
{
    SIZE sz = GetClientSize();
    QImage img(sz.cx > 0 ? sz.cx : 1, sz.cy > 0 ? sz.cy : 1, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    Paint(&p, RECT{0, 0, sz.cx, sz.cy});
    return img;
}

// Runs once for each attached root; later calls return at once. The layout comes first so that
// handlers of the notification find the controls in their places, and the prefetch last so that it
// sees which pages those handlers have shown or hidden.
void CPaintManagerUI::SendWindowInit()
{
    if (!m_bFirstLayout || !m_pRoot)
        return;
    m_bFirstLayout = false;
    UpdateLayout();
    SendNotify(m_pRoot, DUI_MSGTYPE_WINDOWINIT);
    // What the window's start made and showed is painted next.
    PrefetchShownImages();
}

// The one place where the hovered control changes. The old one is told it is left before the new
// one is told it is entered, and nothing happens while the pointer stays on the same control, so
// its tooltip is not refreshed either.
void CPaintManagerUI::ApplyHover(CControlUI* pNewHover, POINT pt)
{
    if (pNewHover == m_pEventHover)
        return;
    TEventUI event;
    event.ptMouse = pt;
    event.dwTimestamp = GetTickCount();
    event.wKeyState = keyState();
    if (m_pEventHover) {
        event.Type = UIEVENT_MOUSELEAVE;
        event.pSender = m_pEventHover;
        CControlUI* old = m_pEventHover;
        m_pEventHover = nullptr;
        old->Event(event);
    }
    m_pEventHover = pNewHover;
    if (m_pEventHover) {
        event.Type = UIEVENT_MOUSEENTER;
        event.pSender = m_pEventHover;
        m_pEventHover->Event(event);
    }
    // the tooltip of the control under the pointer
    if (m_pHost) {
        // Asks m_pEventHover and not pNewHover, since the handler of the enter event may have
        // removed the control and ReapObjects then has cleared the member.
        CDuiString tip = m_pEventHover ? m_pEventHover->GetToolTip() : CDuiString();
        if (tip.IsEmpty()) {
            QToolTip::hideText();
        } else {
            StyleToolTips();
            QToolTip::showText(m_pHost->mapToGlobal(QPoint(pt.x, pt.y)), QString::fromWCharArray(tip.GetData()), m_pHost);
        }
    }
}

void CPaintManagerUI::StyleToolTips()
{
    // Tooltips take the skin's look: its colours (Window attributes "tooltipbkcolor",
    // "tooltiptextcolor", "tooltipbordercolor"; otherwise the default text colour on the root's
    // background) and its default font. One style rule for all tooltips, set when it changes.
    auto css = [](DWORD argb) {
        return QString::asprintf("rgba(%u,%u,%u,%u)", (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF,
                                 (argb >> 24) & 0xFF);
    };
    // For all these colours 0 means not set. A root background of 0x80102030 is made opaque and
    // becomes 0xFF102030, as a tooltip has nothing of the window behind it to show through.
    const DWORD rootBk = m_pRoot ? m_pRoot->GetBkColor() : 0;
    const DWORD bk = m_dwToolTipBkColor ? m_dwToolTipBkColor : (rootBk ? rootBk | 0xFF000000 : 0xFF1E222A);
    const DWORD text = m_dwToolTipTextColor ? m_dwToolTipTextColor
                                            : (m_dwDefaultFontColor ? m_dwDefaultFontColor | 0xFF000000 : 0xFFE8EAEF);
    // Without a colour of its own the border takes the one of the text, which already stands out
    // from the background.
    const DWORD border = m_dwToolTipBorderColor ? m_dwToolTipBorderColor : text;
    const QFont& font = m_DefaultFontInfo.font;
    const QString rule = QString("QToolTip { color: %1; background-color: %2; border: 1px solid %3; padding: 3px 6px;"
                                 " font-family: \"%4\"; font-size: %5px; %6}")
                             .arg(css(text), css(bk), css(border), font.family())
                             .arg(font.pixelSize() > 0 ? font.pixelSize() : 12)
                             .arg(font.bold() ? "font-weight: bold; " : "");
    // Shared by all managers, like the application's style sheet it mirrors. Setting a sheet makes
    // Qt restyle its widgets, so it is done only when the text differs. Note that it replaces the
    // whole sheet of the application.
    static QString applied;
    if (rule == applied)
        return;
    applied = rule;
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setStyleSheet(rule);
}

// Runs before the message reaches the normal handling; true means that it is used up. The first
// filter that handles it wins and supplies the result.
bool CPaintManagerUI::PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes)
{
    for (IMessageFilterUI* f : std::vector<IMessageFilterUI*>(m_preFilters)) {
        bool handled = false;
        LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
        if (handled) {
            lRes = r;
            return true;
        }
    }
    // With nothing focused no control could react to Tab, so it is turned here into a step to the
    // first stop, or with Shift to the last. A focused control receives the key as an ordinary
    // event.
    if (uMsg == WM_KEYDOWN && m_pFocus == nullptr && wParam == VK_TAB)
        return SetNextTabControl(!(keyState() & MK_SHIFT));
    return false;
}

// True stops further handling of the message. For most mouse and keyboard messages false is
// returned even after a control got the event, so the host can go on with them.
bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes)
{
    for (IMessageFilterUI* f : std::vector<IMessageFilterUI*>(m_filters)) {
        bool handled = false;
        LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
        if (handled) {
            lRes = r;
            return true;
        }
    }
    TEventUI event;
    event.dwTimestamp = GetTickCount();
    event.wParam = wParam;
    event.lParam = lParam;
    switch (uMsg) {
    case WM_DUI_ASYNCNOTIFY:
        DispatchAsyncNotify();
        return true;
    case WM_DUI_DELAYEDCLEANUP:
        ProcessDelayedCleanup();
        return true;
    case WM_DUI_WINDOWINIT:
        SendWindowInit();
        return true;
    case WM_SIZE:
        if (m_pFocus) {
            event.Type = UIEVENT_WINDOWSIZE;
            event.pSender = m_pFocus;
            m_pFocus->Event(event);
        }
        NeedUpdate();
        return false;
    case WM_TIMER:
        for (auto& t : std::vector<TimerInfo>(m_timers)) {
            // The message carries the window's timer id. The control is given the number it chose
            // itself, and an id that is not in the list returns false and is left to the host.
            if (t.uWinTimer == wParam) {
                if (std::none_of(m_timers.begin(), m_timers.end(), [&](const TimerInfo& x) { return x.uWinTimer == wParam; }))
                    break;
                event.Type = UIEVENT_TIMER;
                event.pSender = t.pSender;
                event.wParam = t.nLocalID;
                event.lParam = lParam;
                t.pSender->Event(event);
                return true;
            }
        }
        return false;
    case WM_MOUSELEAVE:
        ApplyHover(nullptr, m_ptLastMousePos);
        return false;
    case WM_MOUSEMOVE: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        m_ptLastMousePos = pt;
        CControlUI* pNewHover = FindControl(pt);
        if (pNewHover && pNewHover->GetManager() != this)
            break;
        // While a button is held with capture the hover stays frozen, so dragging across other
        // controls does not light them up.
        if (!m_bMouseCapture || !m_pEventClick)
            ApplyHover(pNewHover, pt);
        event.ptMouse = pt;
        event.wKeyState = static_cast<WORD>(wParam);
        // The pressed control goes on receiving the moves even when the pointer has left it, which
        // dragging a scroll bar or a selection needs.
        if (m_pEventClick) {
            event.Type = UIEVENT_MOUSEMOVE;
            event.pSender = m_pEventClick;
            m_pEventClick->Event(event);
        } else if (pNewHover) {
            event.Type = UIEVENT_MOUSEMOVE;
            event.pSender = pNewHover;
            pNewHover->Event(event);
        }
        break;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        m_ptLastMousePos = pt;
        CControlUI* pControl = FindControl(pt);
        if (!pControl || pControl->GetManager() != this)
            break;
        ApplyHover(pControl, pt);
        // Set before the focus changes, because ReapObjects clears it if a focus handler removes
        // the control. The comparison below relies on that.
        m_pEventClick = pControl;
        pControl->SetFocus();
        if (m_pEventClick != pControl)
            break; // the focus change removed it
        SetCapture();
        event.Type = uMsg == WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK;
        event.pSender = pControl;
        event.ptMouse = pt;
        event.wKeyState = static_cast<WORD>(wParam);
        pControl->Event(event);
        break;
    }
    case WM_LBUTTONUP: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        m_ptLastMousePos = pt;
        if (!m_pEventClick)
            break;
        ReleaseCapture();
        CControlUI* pClick = m_pEventClick;
        // The release goes to the control that was pressed, wherever the pointer is now; that
        // control has to check the position itself. The member is cleared first, so a handler that
        // opens another window leaves no press behind.
        m_pEventClick = nullptr;
        event.Type = UIEVENT_BUTTONUP;
        event.pSender = pClick;
        event.ptMouse = pt;
        event.wKeyState = static_cast<WORD>(wParam);
        pClick->Event(event);
        break;
    }
    case WM_RBUTTONDOWN: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        m_ptLastMousePos = pt;
        CControlUI* pControl = FindControl(pt);
        if (!pControl || pControl->GetManager() != this)
            break;
        pControl->SetFocus();
        event.Type = UIEVENT_RBUTTONDOWN;
        event.pSender = pControl;
        event.ptMouse = pt;
        event.wKeyState = static_cast<WORD>(wParam);
        pControl->Event(event);
        m_pEventClick = pControl;
        break;
    }
    case WM_RBUTTONUP: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        m_ptLastMousePos = pt;
        CControlUI* pControl = FindControl(pt);
        if (!pControl || pControl->GetManager() != this)
            break;
        event.Type = UIEVENT_RBUTTONUP;
        event.pSender = pControl;
        event.ptMouse = pt;
        pControl->Event(event);
        // A context menu is asked for only when the button came down and up on the same control
        // and that control wants one. A press that slides onto a neighbour gives no menu.
        if (pControl == m_pEventClick && pControl->IsContextMenuUsed()) {
            event.Type = UIEVENT_CONTEXTMENU;
            event.lParam = reinterpret_cast<LPARAM>(pControl);
            pControl->Event(event);
        }
        m_pEventClick = nullptr;
        break;
    }
    case WM_MOUSEWHEEL: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (m_pHost) {
            // The wheel message brings screen coordinates, unlike the other mouse messages, so
            // they are converted before a control is looked up.
            QPoint local = m_pHost->mapFromGlobal(QPoint(pt.x, pt.y));
            pt = POINT{local.x(), local.y()};
        }
        m_ptLastMousePos = pt;
        CControlUI* pControl = FindControl(pt);
        if (!pControl || pControl->GetManager() != this)
            break;
        int zDelta = GET_WHEEL_DELTA_WPARAM(wParam);
        event.Type = UIEVENT_SCROLLWHEEL;
        event.pSender = pControl;
        // Only the direction is kept here: a delta of 120 becomes 0, line up, and -120 becomes 1,
        // line down.
        event.wParam = MAKELPARAM(zDelta < 0 ? 1 /*SB_LINEDOWN*/ : 0 /*SB_LINEUP*/, 0);
        event.lParam = lParam;
        event.ptMouse = pt;
        event.wKeyState = LOWORD(wParam);
        pControl->Event(event);
        return true;
    }
    case WM_CHAR:
        if (!m_pFocus)
            break;
        event.Type = UIEVENT_CHAR;
        event.pSender = m_pFocus;
        event.chKey = static_cast<TCHAR>(wParam);
        event.wKeyState = keyState();
        m_pFocus->Event(event);
        break;
    case WM_KEYDOWN:
    case WM_KEYUP:
        if (!m_pFocus)
            break;
        event.Type = uMsg == WM_KEYDOWN ? UIEVENT_KEYDOWN : UIEVENT_KEYUP;
        event.pSender = m_pFocus;
        event.chKey = static_cast<TCHAR>(wParam);
        event.wKeyState = keyState();
        m_pFocus->Event(event);
        if (uMsg == WM_KEYDOWN)
            m_pEventKey = m_pFocus;
        else
            m_pEventKey = nullptr;
        break;
    case WM_KILLFOCUS:
        if (m_bMouseCapture)
            ReleaseCapture();
        break;
    default:
        break;
    }
    return false;
}

// Applies one attribute of the Window element. Names that match no branch are passed over
// silently, so a misspelt one shows up only by its lack of effect.
void CPaintManagerUI::SetWindowAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    CDuiString name(pstrName);
    if (name == L"size") {
        SIZE s = ParseSize(pstrValue);
        SetInitSize(s.cx, s.cy);
    } else if (name == L"sizebox") {
        RECT r = ParseRect(pstrValue);
        SetSizeBox(r);
    } else if (name == L"caption") {
        RECT r = ParseRect(pstrValue);
        SetCaptionRect(r);
    } else if (name == L"roundcorner") {
        SIZE s = ParseSize(pstrValue);
        SetRoundCorner(s.cx, s.cy);
    } else if (name == L"mininfo") {
        SIZE s = ParseSize(pstrValue);
        SetMinInfo(s.cx, s.cy);
    } else if (name == L"maxinfo") {
        SIZE s = ParseSize(pstrValue);
        SetMaxInfo(s.cx, s.cy);
    } else if (name == L"opacity" || name == L"alpha") {
        // The number is cut to one byte, so it has to lie between 0 and 255; 256 would turn into
        // 0.
        SetOpacity(static_cast<BYTE>(ParseInt(pstrValue)));
    } else if (name == L"disabledfontcolor") {
        SetDefaultDisabledColor(ParseColor(pstrValue));
    } else if (name == L"defaultfontcolor") {
        SetDefaultFontColor(ParseColor(pstrValue));
    } else if (name == L"tooltipbkcolor") {
        // Only stored here. The new colours are used when a control with a tooltip is next
        // entered, because that is when StyleToolTips runs.
        m_dwToolTipBkColor = ParseColor(pstrValue);
    } else if (name == L"tooltiptextcolor") {
        m_dwToolTipTextColor = ParseColor(pstrValue);
    } else if (name == L"tooltipbordercolor") {
        m_dwToolTipBorderColor = ParseColor(pstrValue);
    } else if (name == L"linkfontcolor") {
        SetDefaultLinkFontColor(ParseColor(pstrValue));
    } else if (name == L"selectedcolor") {
        SetDefaultSelectedBkColor(ParseColor(pstrValue));
    }
}
