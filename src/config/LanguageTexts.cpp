#include "config/LanguageTexts.h"

// Full-width punctuation and the ideographic space are written as escapes: an editor or a
// formatter that "fixes" them into their ASCII look-alikes would change what users see.
//   \uFF0C full-width comma      \uFF1A full-width colon
//   \uFF01 full-width exclamation \uFF1F full-width question mark
//   \u3000 ideographic space
// "..." is three ASCII full stops on purpose, not an ellipsis character.
const std::array<LanguageText, 18> &languageTexts() {
    static const std::array<LanguageText, 18> texts{{
        {"StateCaption1", 4, QStringLiteral(u"升级程序正在初始化\uFF0C请稍后...")},
        {"StateCaption2", 5, QStringLiteral(u"正在获取升级信息\uFF0C请稍后...")},
        {"StateCaption3", 6, QStringLiteral(u"正在连接更新服务器\uFF0C请稍后...")},
        {"StateCaption4", 7, QStringLiteral(u"正在下载更新文件")},
        {"StateCaption5", 8, QStringLiteral(u"升级文件下载完成\uFF0C开始更新本地文件...")},
        {"StateCaption6", 9, QStringLiteral(u"正在校验本地文件\uFF0C请稍后...")},
        {"StateCaption7", 10, QStringLiteral(u"校验文件完成\uFF0C正在清除临时文件\uFF0C请稍后...")},
        {"StateCaption8", 11, QStringLiteral(u"校验文件失败\uFF0C正在还原备份\uFF0C请稍后...")},
        {"StateCaption9", 12, QStringLiteral(u"本次升级更新任务完成")},
        {"ShowMessageCaption", 14, QStringLiteral(u"提示")},
        // Follows a file name directly, hence the leading space; the quotes are ASCII.
        {"ShowMessageText1", 15,
         QStringLiteral(u" 文件正在使用\uFF0C请先关闭该文件并点击\"是\"继续升级\uFF01")},
        {"ShowMessageText2", 16, QStringLiteral(u"Orvendal 发现新的版本\uFF0C是否转到下载页面\uFF1F")},
        {"ShowMessageText3", 17, QStringLiteral(u"Orvendal 发现新的版本\uFF0C是否立即更新\uFF1F")},
        {"ShowMessageText4", 18, QStringLiteral(u"恭喜\uFF01您已经是最新版本了\uFF01")},
        // The only text with line breaks: an empty line between its two sentences, which a
        // one-line value from a language file cannot have.
        {"ShowMessageText5", 19,
         QStringLiteral(u"\u3000\u3000\u3000\u3000Orvendal 发现新的版本\uFF0C\r\n\r\n"
                        u"更新服务器繁忙\uFF0C连接失败\uFF0C是否立即转到下载页面\uFF1F")},
        // Followed directly by the version number.
        {"MessageCaption1", 13, QStringLiteral(u"软件正在升级到新的版本\uFF1AV")},
        {"MessageCaption2", 20, QStringLiteral(u"升级操作服务器忙或手动取消\uFF0C请稍后再试\uFF01")},
        {"MessageCaption3", 21, QStringLiteral(u"正在检查更新文件是否已关闭...")},
    }};
    return texts;
}
