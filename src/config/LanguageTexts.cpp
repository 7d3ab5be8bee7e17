#include "config/LanguageTexts.h"

// Full-width punctuation and the ideographic space are written as escapes: an editor or a
// formatter that "fixes" them into their ASCII look-alikes would change what users see.
//   \uFF0C full-width comma      \uFF1A full-width colon
//   \uFF01 full-width exclamation \uFF1F full-width question mark
//   \u3000 ideographic space             \u3002 ideographic full stop
// "..." is three ASCII full stops on purpose, not an ellipsis character.
const std::array<LanguageText, CaptionTextCount> &languageTexts() {
    static const std::array<LanguageText, CaptionTextCount> texts{{
        {Text::StateCaption1, "StateCaption1", 4, QStringLiteral(u"升级程序正在初始化\uFF0C请稍后...")},
        {Text::StateCaption2, "StateCaption2", 5, QStringLiteral(u"正在获取升级信息\uFF0C请稍后...")},
        {Text::StateCaption3, "StateCaption3", 6, QStringLiteral(u"正在连接更新服务器\uFF0C请稍后...")},
        {Text::StateCaption4, "StateCaption4", 7, QStringLiteral(u"正在下载更新文件")},
        {Text::StateCaption5, "StateCaption5", 8,
         QStringLiteral(u"升级文件下载完成\uFF0C开始更新本地文件...")},
        {Text::StateCaption6, "StateCaption6", 9, QStringLiteral(u"正在校验本地文件\uFF0C请稍后...")},
        {Text::StateCaption7, "StateCaption7", 10,
         QStringLiteral(u"校验文件完成\uFF0C正在清除临时文件\uFF0C请稍后...")},
        {Text::StateCaption8, "StateCaption8", 11,
         QStringLiteral(u"校验文件失败\uFF0C正在还原备份\uFF0C请稍后...")},
        {Text::StateCaption9, "StateCaption9", 12, QStringLiteral(u"本次升级更新任务完成")},
        {Text::ShowMessageCaption, "ShowMessageCaption", 14, QStringLiteral(u"提示")},
        // Follows a file name directly, hence the leading space; the quotes are ASCII.
        {Text::ShowMessageText1, "ShowMessageText1", 15,
         QStringLiteral(u" 文件正在使用\uFF0C请先关闭该文件并点击\"是\"继续升级\uFF01")},
        {Text::ShowMessageText2, "ShowMessageText2", 16,
         QStringLiteral(u"Orvendal 发现新的版本\uFF0C是否转到下载页面\uFF1F")},
        {Text::ShowMessageText3, "ShowMessageText3", 17,
         QStringLiteral(u"Orvendal 发现新的版本\uFF0C是否立即更新\uFF1F")},
        {Text::ShowMessageText4, "ShowMessageText4", 18,
         QStringLiteral(u"恭喜\uFF01您已经是最新版本了\uFF01")},
        // The only text with line breaks: an empty line between its two sentences, which a
        // one-line value from a language file cannot have.
        {Text::ShowMessageText5, "ShowMessageText5", 19,
         QStringLiteral(u"\u3000\u3000\u3000\u3000Orvendal 发现新的版本\uFF0C\r\n\r\n"
                        u"更新服务器繁忙\uFF0C连接失败\uFF0C是否立即转到下载页面\uFF1F")},
        // Followed directly by the version number.
        {Text::MessageCaption1, "MessageCaption1", 13, QStringLiteral(u"软件正在升级到新的版本\uFF1AV")},
        {Text::MessageCaption2, "MessageCaption2", 20,
         QStringLiteral(u"升级操作服务器忙或手动取消\uFF0C请稍后再试\uFF01")},
        {Text::MessageCaption3, "MessageCaption3", 21, QStringLiteral(u"正在检查更新文件是否已关闭...")},
    }};
    return texts;
}

const std::array<LanguageText, OptionalTextCount> &optionalLanguageTexts() {
    static const std::array<LanguageText, OptionalTextCount> texts{{
        // Followed by the manifest entry and the reason.
        {Text::MessageCaption4, "MessageCaption4", -1,
         QStringLiteral(u"升级信息中的文件路径不安全\uFF0C已拒绝更新\uFF0C请联系软件发布者\uFF1A")},
        {Text::MessageCaption5, "MessageCaption5", -1,
         QStringLiteral(u"升级失败\uFF0C已还原原有文件\uFF0C请稍后再试\uFF01")},
        {Text::ShowMessageText6, "ShowMessageText6", -1,
         QStringLiteral(u"无法写入配置文件 %1\uFF0C新版本的文件已经安装\uFF0C但版本号没有记录\u3002"
                        u"请确认该文件可以写入后再次运行升级程序\u3002")},
        {Text::ButtonYes, "ButtonYes", -1, QStringLiteral(u"是")},
        {Text::ButtonNo, "ButtonNo", -1, QStringLiteral(u"否")},
        {Text::ButtonOk, "ButtonOk", -1, QStringLiteral(u"确定")},
        {Text::MessageCaption6, "MessageCaption6", -1,
         QStringLiteral(u"升级信息无法验证\uFF0C已停止升级\uFF0C请稍后再试或联系软件发布者\uFF01")},
        {Text::ShowMessageText7, "ShowMessageText7", -1,
         QStringLiteral(u"另一个升级程序正在更新本软件\uFF0C请等它完成后再试\u3002")},
        // Follows the file-in-use question on a line of its own.
        {Text::ShowMessageText8, "ShowMessageText8", -1,
         QStringLiteral(u"正在使用该文件的程序\uFF1A%1\uFF08进程号 %2\uFF09")},
        {Text::MessageCaption7, "MessageCaption7", -1,
         QStringLiteral(u"升级信息已过期\uFF0C已停止升级\uFF0C请稍后再试或联系软件发布者\uFF01")},
        {Text::MessageCaption8, "MessageCaption8", -1,
         QStringLiteral(u"缺少网络库 libcurl.so.4\uFF0C无法升级\uFF1A请安装 libcurl4 后再试\u3002")},
        {Text::MessageCaption9, "MessageCaption9", -1,
         QStringLiteral(u"磁盘空间不足\uFF0C没有更改任何文件\uFF0C请释放空间后再试\uFF01")},
        {Text::ShowMessageText9, "ShowMessageText9", -1,
         QStringLiteral(
             u"%1 所在的磁盘空间不足\uFF1A本次升级需要 %2\uFF0C可用空间只有 %3\u3002没有更改任何文件\u3002"
             u"请在该磁盘上至少释放 %4 后再试\u3002")},
        {Text::MessageCaption10, "MessageCaption10", -1,
         QStringLiteral(u"安装时磁盘已满\uFF0C已还原原有文件\uFF0C请释放空间后再试\uFF01")},
        {Text::ShowMessageText10, "ShowMessageText10", -1,
         QStringLiteral(u"安装 %1 时\uFF0C%2 所在的磁盘已满\u3002已还原原有文件\u3002"
                        u"本次升级需要该磁盘上有 %3 可用空间\uFF0C请释放空间后再试\u3002")},
        {Text::MessageCaption11, "MessageCaption11", -1,
         QStringLiteral(u"文件夹无法写入\uFF0C没有更改任何文件\uFF01")},
        {Text::ShowMessageText11, "ShowMessageText11", -1,
         QStringLiteral(
             u"无法写入文件夹 %1\uFF1A%2\u3002没有更改任何文件\u3002"
             u"请让运行升级程序的用户可以写入该文件夹\uFF08或以可以写入它的用户运行升级程序\uFF09\uFF0C"
             u"然后再试\u3002")},
        {Text::MessageCaption12, "MessageCaption12", -1,
         QStringLiteral(u"文件无法写入\uFF0C已还原原有文件\uFF01")},
        {Text::ShowMessageText12, "ShowMessageText12", -1,
         QStringLiteral(
             u"无法写入文件 %1\uFF1A%2\u3002已还原原有文件\u3002"
             u"请让运行升级程序的用户可以写入该文件\uFF08或以可以写入它的用户运行升级程序\uFF09\uFF0C"
             u"然后再试\u3002")},
        {Text::MessageCaption13, "MessageCaption13", -1,
         QStringLiteral(u"升级因错误而停止\uFF0C请按错误提示处理后再试\uFF01")},
        {Text::ShowMessageText13, "ShowMessageText13", -1,
         QStringLiteral(u"无法打开浏览器\uFF0C请复制下面的地址\uFF0C在浏览器中打开下载页面\uFF1A\n%1")},
        {Text::ReadOnlyFileReason, "ReadOnlyFileReason", -1, QStringLiteral(u"它被设为只读")},
        {Text::NoPermissionReason, "NoPermissionReason", -1,
         QStringLiteral(u"运行升级程序的用户没有写入它的权限")},
        {Text::ReadOnlyDiskReason, "ReadOnlyDiskReason", -1, QStringLiteral(u"它位于只读的文件系统上")},
        {Text::UnchangeableReason, "UnchangeableReason", -1,
         QStringLiteral(u"它被设为不可更改\uFF08immutable\uFF09")},
        {Text::WindowCaption, "WindowCaption", -1, QStringLiteral(u"Orvendal-更新程序")},
        // The quotes are the curved ones, U+201C and U+201D.
        {Text::HintCaption, "HintCaption", -1,
         QStringLiteral(u"升级前请先关闭主程序\uFF0C并点击\u201C开始\u201D按钮\u3002")},
        {Text::StatusCaption, "StatusCaption", -1, QStringLiteral(u"当前更新状态\uFF1A")},
        {Text::StartButton, "StartButton", -1, QStringLiteral(u"开始")},
        {Text::CancelButton, "CancelButton", -1, QStringLiteral(u"取消")},
        {Text::FooterCaption, "FooterCaption", -1, QStringLiteral(u"感谢您使用Orvendal\uFF01")},
        {Text::ApplicationTitle, "ApplicationTitle", -1, QStringLiteral(u"Orvendal升级程序")},
        {Text::FileSeparator, "FileSeparator", -1, QStringLiteral(u"\uFF1A")},
        {Text::MinimizeButton, "MinimizeButton", -1, QStringLiteral(u"最小化")},
        {Text::CloseButton, "CloseButton", -1, QStringLiteral(u"关闭")},
        {Text::NotesName, "NotesName", -1, QStringLiteral(u"更新说明")},
        {Text::ProgressName, "ProgressName", -1, QStringLiteral(u"更新进度")},
        {Text::ErrorIconName, "ErrorIconName", -1, QStringLiteral(u"错误")},
        {Text::TransferDetail, "TransferDetail", -1, QStringLiteral(u"已下载 %1\uFF0C共 %2")},
        {Text::TransferTimeLeft, "TransferTimeLeft", -1, QStringLiteral(u"\uFF0C约剩 %1")},
        {Text::MessageCaption14, "MessageCaption14", -1,
         QStringLiteral(u"新版本分批发布\uFF0C本机尚未轮到\uFF1B点击\u201C开始\u201D可立即升级\u3002")},
    }};
    return texts;
}

QString fillIn(const QString &text, const QStringList &values) {
    // One pass, so a value that itself holds "%2" is left as it is.
    QString filled;
    QList<bool> used(values.size(), false);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t next = i + 1 < text.size() ? text.at(i + 1).unicode() : 0;
        const qsizetype n = next - u'1';
        if (text.at(i) == u'%' && next >= u'1' && next <= u'9' && n < values.size()) {
            filled += values.at(n);
            used[n] = true;
            ++i;
            continue;
        }
        filled += text.at(i);
    }
    for (qsizetype n = 0; n < values.size(); ++n) {
        if (!used.at(n))
            filled += u' ' + values.at(n);
    }
    return filled;
}
