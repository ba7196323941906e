/*
 * Stand-in for a MOLK product database at version "molk83", before the update.
 *
 * Run by scripts/make-sample-db.sh right after CREATE DATABASE (dialect 1, default
 * character set WIN1250, owner VEMT). The file stays pure ASCII: Polish letters are
 * written as x'..' literals holding their Windows-1250 bytes, so that the bytes reach
 * the database unchanged whatever the editor or terminal does with the text.
 *
 * Keep the DNDSCHEM Id window 1809..7999 empty: a row there means "already updated".
 * Keep the domain TFLOAT unused by any column, so that a test can drop it.
 */

CREATE DOMAIN tFLOAT AS DOUBLE PRECISION;

CREATE TABLE ADOSTEP (
    Wersja  VARCHAR(20),
    Blokada INTEGER
);

/* Chemical and other harmful agents. */
CREATE TABLE DCZYNN (
    Id       INTEGER NOT NULL,
    Nazwa    VARCHAR(255),
    Kod      VARCHAR(20),
    Klasa    VARCHAR(40),
    Rodzaj   INTEGER,
    Prefiks  VARCHAR(20),
    Usuniety INTEGER,
    CONSTRAINT PK_DCZYNN PRIMARY KEY (Id)
);

/* Exposure limits (NDS, NDSCh, NDSP; -1 means none) with their validity dates. */
CREATE TABLE DNDSCHEM (
    Id           INTEGER NOT NULL,
    IdCzynnik    INTEGER NOT NULL,
    NDS          DOUBLE PRECISION,
    NDSCh        DOUBLE PRECISION,
    NDSP         DOUBLE PRECISION,
    Oznaczenia   INTEGER,
    NrCAS        VARCHAR(30),
    DATAOBOW     DATE,
    DataDo       DATE,
    ZwrotyR      VARCHAR(100),
    Klasyfikacja VARCHAR(20),
    Rakotworczy  SMALLINT,
    IdGrupy      INTEGER,
    CONSTRAINT PK_DNDSCHEM PRIMARY KEY (Id),
    CONSTRAINT FK_DNDSCHEM_DCZYNN FOREIGN KEY (IdCzynnik) REFERENCES DCZYNN (Id)
);

CREATE TABLE DSYNCHEM (
    Id           INTEGER NOT NULL,
    IDCZCHEM     INTEGER NOT NULL,
    NAZWASYNONIM VARCHAR(255),
    CONSTRAINT PK_DSYNCHEM PRIMARY KEY (Id),
    CONSTRAINT FK_DSYNCHEM_DCZYNN FOREIGN KEY (IDCZCHEM) REFERENCES DCZYNN (Id)
);

/* Safety data cards of the agents. */
CREATE TABLE DKRTCHEM (
    Id        INTEGER NOT NULL,
    IdCzynnik INTEGER NOT NULL,
    NrKarty   INTEGER,
    CONSTRAINT PK_DKRTCHEM PRIMARY KEY (Id),
    CONSTRAINT FK_DKRTCHEM_DCZYNN FOREIGN KEY (IdCzynnik) REFERENCES DCZYNN (Id)
);

/* Measurement methods and which agent they measure. */
CREATE TABLE DMETPOM (
    Id     INTEGER NOT NULL,
    Nazwa  VARCHAR(255),
    Zrodlo VARCHAR(255),
    CONSTRAINT PK_DMETPOM PRIMARY KEY (Id)
);

CREATE TABLE DMETCZYN (
    IdCzynnik INTEGER NOT NULL,
    IdMetody  INTEGER NOT NULL,
    CONSTRAINT PK_DMETCZYN PRIMARY KEY (IdCzynnik, IdMetody),
    CONSTRAINT FK_DMETCZYN_DCZYNN FOREIGN KEY (IdCzynnik) REFERENCES DCZYNN (Id),
    CONSTRAINT FK_DMETCZYN_DMETPOM FOREIGN KEY (IdMetody) REFERENCES DMETPOM (Id)
);

/* Cold microclimate measurements (gets DozwCzas in the update). */
CREATE TABLE PMKLMZIM (
    Id           INTEGER NOT NULL,
    Stanowisko   VARCHAR(60),
    Temperatura  DOUBLE PRECISION,
    WskaznikIREQ DOUBLE PRECISION,
    CONSTRAINT PK_PMKLMZIM PRIMARY KEY (Id)
);

/* Microclimate readings v1..v9 (gets v10 in the update). */
CREATE TABLE PMikrZP (
    Id         INTEGER NOT NULL,
    Stanowisko VARCHAR(60),
    v1 DOUBLE PRECISION, v2 DOUBLE PRECISION, v3 DOUBLE PRECISION,
    v4 DOUBLE PRECISION, v5 DOUBLE PRECISION, v6 DOUBLE PRECISION,
    v7 DOUBLE PRECISION, v8 DOUBLE PRECISION, v9 DOUBLE PRECISION,
    CONSTRAINT PK_PMIKRZP PRIMARY KEY (Id)
);

/* Protective equipment; ParamOchr holds the certificate parameters separated by '#'. */
CREATE TABLE DNewOchrOs (
    Id        INTEGER NOT NULL,
    NrCertyf  VARCHAR(40),
    ParamOchr VARCHAR(500),
    CONSTRAINT PK_DNEWOCHROS PRIMARY KEY (Id)
);

COMMIT;

INSERT INTO ADOSTEP (Wersja, Blokada) VALUES ('molk83', 0);

/* Agents. 230, 300 and 1133 carry their names from before the update. */
INSERT INTO DCZYNN VALUES (52, 'Kadm i jego zwi' || x'B9' || 'zki - w przeliczeniu na Cd', '52', 'TCzynnikChem', 10, 'PChem', 0);
INSERT INTO DCZYNN VALUES (149, 'Tetrachloroeten', '149', 'TCzynnikChem', 10, 'PChem', 0);
INSERT INTO DCZYNN VALUES (199, 'Akrylan 2-etyloheksylu', '199', 'TCzynnikChem', 10, 'PChem', 0);
INSERT INTO DCZYNN VALUES (200, 'Fenol', '200', 'TCzynnikChem', 10, 'PChem', 0);
INSERT INTO DCZYNN VALUES (230, 'Kobalt i jego zwi' || x'B9' || 'zki - w przeliczeniu na Co', '230', 'TCzynnikChem', 10, 'PChem', 0);
INSERT INTO DCZYNN VALUES (299, 'Siarkowod' || x'F3' || 'r', '299', 'TCzynnikChem', 10, 'PChem', 0);
INSERT INTO DCZYNN VALUES (300, 'Kwas siarkowy', '300', 'TCzynnikChem', 10, 'PChem', 0);
INSERT INTO DCZYNN VALUES (318, 'Trichloroeten', '318', 'TCzynnikChem', 10, 'PChem', 0);
INSERT INTO DCZYNN VALUES (328, 'Tetrachlorometan', '328', 'TCzynnikChem', 10, 'PChem', 0);
INSERT INTO DCZYNN VALUES (545, 'N-Metylo-2-pirolidon', '545', 'TCzynnikChem', 10, 'PChem', 0);
INSERT INTO DCZYNN VALUES (903, '2-Cyjanoakrylan etylu', '903', 'TCzynnikChem', 10, 'PChem', 0);
INSERT INTO DCZYNN VALUES (1133, 'Bromek winylu', '1133', 'TCzynnikChem', 10, 'PChem', 0);
INSERT INTO DCZYNN VALUES (1200, 'Ha' || x'B3' || 'as', '1200', 'TCzynnikFiz', 20, 'PFiz', 0);

/* Limits. 1808 sits right below the window that marks an updated database. */
INSERT INTO DNDSCHEM VALUES (1, 200, 10, 20, -1, 536, '[ 108-95-2 ]', '1998-06-17', '2100-01-01', '', '', 0, -1);
INSERT INTO DNDSCHEM VALUES (100, 199, 30, 60, -1, 2828, '[ 103-11-7 ]', '2002-11-29', '2100-01-01', '', '', 0, -1);
INSERT INTO DNDSCHEM VALUES (131, 230, 0.05, -1, -1, 3620, '[ 7440-48-4 ]', '2002-11-29', '2100-01-01', '', '', 0, -1);
INSERT INTO DNDSCHEM VALUES (200, 299, 10, 20, -1, 0, '[ 7783-06-4 ]', '2002-11-29', '2100-01-01', '', '', 0, -1);
INSERT INTO DNDSCHEM VALUES (219, 318, 50, 200, -1, 9794, '[ 79-01-6 ]', '2002-11-29', '2100-01-01', '', '', 0, -1);
INSERT INTO DNDSCHEM VALUES (450, 1133, 5, -1, -1, 1538, '[ 593-60-2 ]', '2005-03-10', '2100-01-01', '', '', 0, -1);
INSERT INTO DNDSCHEM VALUES (611, 545, 80, 240, -1, 14344, '[ 872-50-4 ]', '2005-03-10', '2100-01-01', '', '', 0, -1);
INSERT INTO DNDSCHEM VALUES (637, 200, 7.8, 16, -1, 536, '[ 108-95-2 ]', '2005-03-10', '2100-01-01', '', '', 0, -1);
INSERT INTO DNDSCHEM VALUES (1485, 300, 1, 3, -1, 2576, '[ 7664-93-9 ]', '2007-09-28', '2100-01-01', '', '', 0, -1);
INSERT INTO DNDSCHEM VALUES (1522, 52, 0.01, -1, -1, 9730, '[ 7440-43-9 ]', '2007-09-28', '2100-01-01', '', '', 0, -1);
INSERT INTO DNDSCHEM VALUES (1523, 52, 0.002, -1, -1, 9730, '[ 7440-43-9 ]', '2007-09-28', '2100-01-01', '', '', 0, -1);
INSERT INTO DNDSCHEM VALUES (1558, 903, 1, 2, -1, 2048, '[ 7085-85-0 ]', '2009-07-16', '2100-01-01', 'R36/37/38#', 'Xi', 1, 65);
INSERT INTO DNDSCHEM VALUES (1675, 328, 20, 40, -1, 8456, '[ 56-23-5 ]', '2010-06-30', '2100-01-01', '', '', 0, -1);
INSERT INTO DNDSCHEM VALUES (1720, 149, 170, 340, -1, 1536, '[ 127-18-4 ]', '2010-06-30', '2100-01-01', '', '', 0, -1);
INSERT INTO DNDSCHEM VALUES (1808, 52, 0.01, -1, -1, 9730, '[ 7440-43-9 ]', '2010-06-30', '2100-01-01', '', '', 0, -1);

INSERT INTO DSYNCHEM VALUES (12, 200, 'hydroksybenzen');
INSERT INTO DSYNCHEM VALUES (13, 200, 'kwas karbolowy');
INSERT INTO DSYNCHEM VALUES (1174, 1133, 'bromoetylen');
INSERT INTO DSYNCHEM VALUES (1175, 1133, 'winylu bromek');
INSERT INTO DSYNCHEM VALUES (1358, 903, 'cyjanoakrylan etylu');

INSERT INTO DKRTCHEM VALUES (1, 200, 101);
INSERT INTO DKRTCHEM VALUES (571, 300, 55);

INSERT INTO DMETPOM VALUES (467, 'Metoda oznaczania fenolu, PN-Z-04115', '');
INSERT INTO DMETCZYN VALUES (200, 467);

INSERT INTO PMKLMZIM VALUES (1, 'Magazyn ch' || x'B3' || 'odni', -18, 2.1);
INSERT INTO PMKLMZIM VALUES (2, 'Rampa za' || x'B3' || 'adunkowa', -5, 1.4);

INSERT INTO PMikrZP VALUES (1, 'Hala produkcyjna', 21.5, 45, 0.2, 22.1, 21.9, 0.3, 1.2, 0.5, 400);
INSERT INTO PMikrZP VALUES (2, 'Biuro', 22.8, 40, 0.1, 23.0, 22.5, 0.2, 1.0, 0.6, 420);

/*
 * Certificate parameters: one row per way a '#' can stand in a text, and rows that
 * must not change (no '#', NULL, empty).
 */
INSERT INTO DNewOchrOs VALUES (1, 'CE 0075/12', 'EN 166 1 F');
INSERT INTO DNewOchrOs VALUES (2, 'CE 0075/13', NULL);
INSERT INTO DNewOchrOs VALUES (3, 'CE 0194/01', '');
INSERT INTO DNewOchrOs VALUES (4, 'CE 0194/02', '#');
INSERT INTO DNewOchrOs VALUES (5, 'CE 0321/05', '#EN 388#4121#');
INSERT INTO DNewOchrOs VALUES (6, 'CE 0321/06', 'EN 374-3##AKL');
INSERT INTO DNewOchrOs VALUES (7, 'CE 0465/09', 'EN 420' || x'0D0A' || 'Kat. II#EN 388#4121');
INSERT INTO DNewOchrOs VALUES (-3, 'CE 1437/08', 'EN 149#FFP2 NR D#Kat. III');
INSERT INTO DNewOchrOs VALUES (8, 'CE 1024/10', 'P' || x'F3B3' || 'maska filtruj' || x'B9' || 'ca#EN 149#Kat. III');
INSERT INTO DNewOchrOs VALUES (9, 'CE 0120/11', 'R' || x'EA' || 'kawice chroni' || x'B9' || 'ce przed zimnem#EN 511#' || x'A3F3' || 'd' || x'9F');

COMMIT;
