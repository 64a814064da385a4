// The Japanese default templates: used in place of the built-in ones of the format table when
// the user's language is Japanese (see UseJapaneseTemplates) and neither the configuration nor
// the format file sets the template. A template missing here keeps its built-in text, as do
// those that read the same in Japanese (PRIVMSG, NOTICE, ACTION, RPL_NAMREPLY ...).
//
// Written for a Japanese desktop: さん after other users' nicknames, です・ます where the
// program speaks. The build writes them out as share/orvellan/formats-ja.txt, a format file a
// user can copy and edit.
#pragma once

#include "config/TemplateId.h"

// One replacement text for a built-in template. It carries no key because the key belongs to the
// FormatDefault row with the same id and is the same in both languages; a format file is therefore
// written with the same keys whichever defaults are in use.
struct FormatTranslation {
    // Chooses the template to overwrite, through IndexOf. The row's position means nothing here,
    // unlike in kFormatDefaults, so rows may be added or moved freely. If an id appeared twice,
    // the later row would win, because SetDefaultTemplates assigns them in turn.
    TemplateId id;
    // Placeholders go by name, so a translation may put them in another order: the built-in TOPIC
    // text has %CHANNEL before %NICK, the Japanese one has %NICK first. Their spelling must stay
    // that of the built-in text. The same goes for commands and setting names quoted in a message,
    // such as /NICK or SASL.Required, which the user has to type as shown. The text is stored as
    // it stands, without the escapes and own-name placeholders that a format file may use.
    const char* text;
};

// Covers part of the templates, so its length comes from its rows and no order check applies.
// SetDefaultTemplates first stores the whole built-in table and then lays these rows over it; the
// other way round, the built-in texts would wipe them out. RPL_WELCOME, for instance, has no row
// here and stays "*** %TEXT", while RPL_TOPIC is replaced. Where a text is split into several
// literals, the compiler joins them with nothing in between, so a space wanted at the join must be
// inside one of the pieces, as in the kNotSent row.
inline constexpr FormatTranslation kJapaneseFormats[] = {
    {TemplateId::kJoin, "%NICK さんが %CHANNEL に参加しました"},
    {TemplateId::kKick, "%NICK さんが %KICKED さんを %CHANNEL から追い出しました (%MESSAGE)"},
    {TemplateId::kMode, "%NICK さんが %CHANNEL のモードを変更しました: %MODE"},
    {TemplateId::kModeSelf, "あなたのモードが変更されました: %MODE"},
    {TemplateId::kNick, "%OLDNICK さんのニックネームが %NEWNICK に変わりました"},
    {TemplateId::kPart, "%NICK さんが %CHANNEL から退出しました (%MESSAGE)"},
    {TemplateId::kQuit, "%NICK さんが IRC を終了しました (%MESSAGE)"},
    {TemplateId::kTopic, "%NICK さんが %CHANNEL のトピックを変更しました: %TOPIC"},
    {TemplateId::kRplTopic, "%CHANNEL のトピック: %TOPIC"},
    {TemplateId::kRplNotopic, "%CHANNEL にはトピックが設定されていません"},
    {TemplateId::kRplUmodeis, "*** あなたのモード: %MODE"},
    {TemplateId::kRplWhowasuser, "%NICK さんは <%USER@%HOST> %NAME でした"},
    {TemplateId::kRplList, "%CHANNEL (%USERS 人) のトピック: %TOPIC"},
    {TemplateId::kRplChannelmodeis, "%CHANNEL のモード: %MODE"},
    {TemplateId::kRplWhoischannels, "チャンネル: %CHANNELS"},
    {TemplateId::kRplWhoisidle, "%SECONDS 秒間アイドル状態です"},
    {TemplateId::kRplWhoisserver, "サーバー %SERVER (%TEXT) に接続しています"},
    {TemplateId::kRplWhoisuser, "%NICK さんは <%USER@%HOST> %NAME です"},
    {TemplateId::kRplNowaway, "*** 離席中にしました"},
    {TemplateId::kRplUnaway, "*** 離席中を解除しました"},
    {TemplateId::kRplAway, "離席中: %TEXT"},
    {TemplateId::kErrChannelisfull, "*** エラー: チャンネル %CHANNEL は満員です。"},
    {TemplateId::kErrUnknownmode, "*** エラー: '%MODE' %MESSAGE"},
    {TemplateId::kErrInviteonlychan, "*** エラー: チャンネル %CHANNEL は招待制です。"},
    {TemplateId::kErrBannedfromchan,
     "*** エラー: チャンネル %CHANNEL への参加は禁止されています。"},
    {TemplateId::kErrBadchannelkey, "*** エラー: チャンネル %CHANNEL のキーが違います。"},
    {TemplateId::kErrErroneusnickname,
     "Orvellan: ニックネームが正しくありません。'/NICK 新しいニックネーム' で変更してください。"},
    {TemplateId::kErrNicknameinuse, "Orvellan: ニックネーム %NICK はすでに使われています。"
                                    "'/NICK 新しいニックネーム' で変更してください。"},
    {TemplateId::kErrNotexttosend, "Orvellan: 送信するテキストがありません"},
    {TemplateId::kErrUnknowncommand, "*** 不明なコマンドです (%COMMAND)"},
    {TemplateId::kErrNomotd, "*** %SERVER には今日のメッセージ (MOTD) がありません"},
    {TemplateId::kErrNosuchchannel, "Orvellan: チャンネル %CHANNEL はありません"},
    {TemplateId::kErrNotregistered, "*** まだ登録されていません。"},
    {TemplateId::kErrWasnosuchnick, "Orvellan: ユーザー %NICK はいません"},
    {TemplateId::kRplIsonYes, "オンラインの人: %NICK"},
    {TemplateId::kRplIsonNo, "お尋ねの人は誰もオンラインではありません。"},
    {TemplateId::kInvite, "*** %NICK さんから %CHANNEL に招待されました"},
    {TemplateId::kRplInviting, "*** %NICK さんを %CHANNEL に招待しています"},
    {TemplateId::kErrUseronchannel, "*** %NICK さんはすでに %CHANNEL にいます"},
    // Replies of today's servers.
    {TemplateId::kKickSelf, "%NICK さんに %CHANNEL から追い出されました (%MESSAGE)"},
    {TemplateId::kNotSent, "Orvellan: %CHANNEL に参加していないので送信していません "
                           "(/JOIN %CHANNEL で戻れます): %MESSAGE"},
    {TemplateId::kErrNicknameinuseRetry,
     "*** ニックネーム %NICK は使えません。%NEWNICK を試します"},
    {TemplateId::kErrNicknameinuseNone,
     "Orvellan: 使えるニックネームがありませんでした (最後に試したのは %NICK です)。"
     "'/NICK 新しいニックネーム' で変更してください。"},
    {TemplateId::kErrUnavailresource,
     "*** %NICK は一時的に使えません。サーバーは使われなくなった名前をしばらく預かります。"
     "時間をおいて試すか、別の名前にしてください。"},
    {TemplateId::kRplMyinfo, "*** サーバー %SERVER、バージョン %TEXT"},
    {TemplateId::kRplYourid, "*** あなたの固有 ID は %TEXT です"},
    {TemplateId::kRplHosthidden, "*** 表示されるホストが %HOST になりました"},
    {TemplateId::kRplTopicwhotime, "%CHANNEL のトピックは %NICK さんが %TIME に設定しました"},
    {TemplateId::kRplCreationtime, "%CHANNEL は %TIME に作られました"},
    {TemplateId::kRplChannelurl, "%CHANNEL のホームページ: %TEXT"},
    {TemplateId::kRplWhoisoperator, "%NICK さんは IRC オペレーターです"},
    {TemplateId::kRplWhoisaccount, "%NICK さんは %TEXT としてログインしています"},
    {TemplateId::kRplWhoisactually, "%NICK さんの実際の接続元: %TEXT"},
    {TemplateId::kRplWhoissecure, "%NICK さんは暗号化された接続を使っています"},
    {TemplateId::kCtcpQuery, "*** %NICK さんが %COMMAND を問い合わせました"},
    {TemplateId::kCtcpReply, "*** %NICK さんからの %COMMAND の答え: %TEXT"},
    // Logging in, and the state of the link.
    {TemplateId::kRplLoggedin, "*** %USER としてログインしました"},
    {TemplateId::kRplLoggedout, "*** ログアウトしました"},
    {TemplateId::kErrNicklocked,
     "*** ログインできません。アカウントのニックネームがロックされています (%TEXT)"},
    {TemplateId::kRplSaslsuccess, "*** ログインしました"},
    {TemplateId::kErrSaslfail,
     "*** ログインできませんでした。アカウント名かパスワードが受け付けられませんでした (%TEXT)"},
    {TemplateId::kErrSasltoolong, "*** ログインできませんでした。ログインの情報が長すぎます"},
    {TemplateId::kErrSaslaborted, "*** ログインを中止しました"},
    {TemplateId::kErrSaslalready, "*** すでにログインしています"},
    {TemplateId::kRplSaslmechs, "*** サーバーのログイン方式: %TEXT"},
    {TemplateId::kSaslRefused,
     "Orvellan: %USER としてログインできなかったので、接続しません。別の身元で登録されないよう"
     "接続を閉じました。SASL.Account と SASL.Password を確かめるか、ログインせずに接続するには "
     "SASL.Required を false にしてください。"},
    {TemplateId::kSaslUnavailable,
     "Orvellan: サーバーは %TEXT による SASL ログインを提供していないので、接続しません。別の身元で"
     "登録されないよう接続を閉じました。ログインせずに接続するには SASL.Required を false に"
     "してください。"},
    {TemplateId::kLinkNoAnswer,
     "Orvellan: サーバーから %SECONDS 秒応答がないので、接続が切れたものとみなします"},
    {TemplateId::kLinkDown, "Orvellan: サーバーとの接続が切れました。%CHANNEL から抜けています"},
    {TemplateId::kLinkNotSent, "Orvellan: サーバーに接続していないので送信していません: %MESSAGE"},
};
