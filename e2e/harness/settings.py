"""The client's configuration as a user writes it: Brannoch/Orvellan.conf inside the folder
that XDG_CONFIG_HOME names, and an optional format file beside it."""

import os

from .proc import running_as_root, user_ids

CONFIG_KEYS = (
    "Server", "Port", "UserName", "RealName", "NickName", "Password",
    "Font.Family", "Font.Style", "Font.Size", "Startup",
    "Color.Text", "Color.Background", "Color.Selection", "Color.Error", "Color.System",
    "Color.Time", "Message.Away", "Message.Part", "Message.Quit", "ShowTime", "FormatFile",
    "Format.PRIVMSG.self", "Format.PRIVMSG", "Format.PART", "Format.MODE.self", "Format.MODE",
    "Format.RPL_UMODEIS", "Format.QUIT", "Format.NICK", "Format.TOPIC", "Format.JOIN",
    "Format.KICK", "Format.RPL_TOPIC", "Format.RPL_NOTOPIC",
    "RealName.family", "RealName.given", "RealName.adana", "RealName.yomi", "Log",
    "ChannelMask",
    # Scrollback limit.
    "Scrollback",
    # the encoding of what is sent
    "Encoding", "Encoding.UTF-8", "Encoding.JIS",
    # The link.
    "TLS", "TLS.Fingerprint", "TLS.Certificate", "TLS.Key", "ConnectTimeout", "Reconnect",
    # Highlights and notifications.
    "Highlight", "Color.Highlight", "Notifications",
    # Capabilities, the SASL login and liveness.
    "SASL.Mechanism", "SASL.Account", "SASL.Password", "SASL.Required", "PingAfter", "PingWait",
)

FOLDER = "Brannoch"
FILE = "Orvellan.conf"


def _line(key, value):
    if isinstance(value, bool):
        value = "true" if value else "false"
    value = str(value)
    # The reader cuts every line at '#' and at the line end, so such a value cannot be written.
    if "#" in value or "\n" in value or "\r" in value:
        raise ValueError(f"{key}: a value cannot hold '#' or a line break: {value!r}")
    return f"{key} = {value}\n"


def settings_folder(config_home):
    return os.path.join(config_home, FOLDER)


def write_config(config_home, settings, formats=None, format_file="formats.conf",
                 startup=None, owner=None):
    """Writes Orvellan.conf with `settings` ({key: value}, keys as in the configuration file,
    checked against the known keys so that a misspelt key fails here, not silently in the
    client). `formats` ({format key: template}) goes into a format file named by FormatFile;
    `startup` (lines) into a startup file named by Startup. `owner` (a user name) gets the
    files when the client runs as that user. Returns the configuration file's path; calling it
    again rewrites the files, for a reload."""
    unknown = [key for key in settings if key not in CONFIG_KEYS]
    if unknown:
        raise KeyError(f"not configuration keys: {unknown}")
    settings = dict(settings)
    folder = settings_folder(config_home)
    os.makedirs(folder, exist_ok=True)
    written = [folder]
    if formats is not None:
        path = os.path.join(folder, format_file)
        with open(path, "w", encoding="utf-8") as f:
            f.writelines(_line(key, value) for key, value in formats.items())
        settings.setdefault("FormatFile", format_file)
        written.append(path)
    if startup is not None:
        path = os.path.join(folder, "startup")
        with open(path, "w", encoding="utf-8") as f:
            f.writelines(line + "\n" for line in startup)
        settings.setdefault("Startup", "startup")
        written.append(path)
    config = os.path.join(folder, FILE)
    with open(config, "w", encoding="utf-8") as f:
        f.writelines(_line(key, value) for key, value in settings.items())
    written.append(config)
    if owner is not None:
        if running_as_root():
            uid, gid = user_ids(owner)
            for path in [config_home] + written:
                os.chown(path, uid, gid)
    return config


def server_settings(port, nick, host="127.0.0.1", extra=None):
    """The keys a test needs to reach its server, plus `extra` ({key: value})."""
    settings = {"Server": host, "Port": port, "NickName": nick, "UserName": nick.lower(),
                "RealName": f"{nick} Tester"}
    settings.update(extra or {})
    return settings
